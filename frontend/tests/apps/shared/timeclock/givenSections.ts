// Gives the link every app's sections, as the main screen does, for tests that look or show the connect screen.
import { giveSections } from "../../../../src/apps/shared/timeclock/sections";
import { timeclockSections } from "../../../../src/main/apps";

giveSections(timeclockSections);
