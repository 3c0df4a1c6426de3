// What the main screen does once a gallery entry is built: the tables join, the first shows, the settings keep the rest.
import type { GridPrefs } from "../grid/prefs";
import type { DatasetInfo } from "../base/table";
import type { Built } from "./buildStarter";
import { withStarterPrefs } from "./examples";

export interface DoneDeps {
  join: (t: DatasetInfo[]) => void;
  activate: (id: string) => void;
  savePrefs: (change: (p: GridPrefs) => GridPrefs) => void;
  /** Links and kinds changed: the window reads them again. */
  loadRelationships: () => void;
  say: (text: string) => void;
}

export function galleryDone(b: Built, d: DoneDeps): void {
  const first = b.made[0];
  if (first) {
    d.join(b.made);
    d.activate(first.id);
    d.loadRelationships();
  }
  if (Object.keys(b.prefs).length) d.savePrefs((p) => withStarterPrefs(p, b.prefs));
  d.say(b.toast);
}
