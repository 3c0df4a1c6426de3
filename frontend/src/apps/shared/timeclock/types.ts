// What the link's files and the apps' sections share: the workspace a look sees, a section and its run, a card's props.
import type { ComponentType } from "react";
import type { DatasetInfo } from "../../../base/table";
import type { Bindings } from "../../frame/shapes";
import type { Workspace } from "../../frame/workspace";
import type { LinkState } from "./state";

/** The workspace a look reads: its id, bindings and tables, and those tables found by shape. */
export interface Ws {
  id: string;
  b: Bindings;
  tables: DatasetInfo[];
  ws: Workspace;
}

/** The link as screens show it. */
export interface Link {
  s: LinkState;
  hasKey: boolean;
}

export interface SectionRun {
  s: LinkState;
  w: Ws;
  /** The workspace the look began in. */
  wsId: string;
  force: boolean;
  stillHere: () => Promise<boolean>;
}

export interface SectionResult {
  text: string;
  changed: boolean;
}

/** What the connect screen gives each section's card. */
export interface CardProps {
  link: Link;
  say: (text: string) => void;
  /** Tells the app that tables were written. */
  changed: () => void;
}

/** One app's part of a look: sent and brought in under the lease, its failure caught and reported under its name. */
export interface TimeclockSection {
  /** The name a failure is reported under. */
  name: string;
  /** Where it runs in a look, lowest first: a later section reads what an earlier one wrote. */
  order: number;
  on: (s: LinkState) => boolean;
  run: (r: SectionRun) => Promise<SectionResult>;
  /** Its card on the connect screen, drawn in `order` among the others' cards whether or not the section is on. */
  card?: { order: number; Card: ComponentType<CardProps> };
}
