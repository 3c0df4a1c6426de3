// The app the host opened, handed to its shell for the icon and the labels of its screens.
import { createContext } from "react";
import type { AppEntry } from "./catalogue";

export const OpenApp = createContext<AppEntry | undefined>(undefined);
