#pragma once
// Stand-ins for services of subsystems that are being built elsewhere right
// now; each goes when its owner's version is merged (a duplicate symbol at link
// time says so).
// (Nothing is declared here at the moment: the stand-ins left are DbInner methods.)
