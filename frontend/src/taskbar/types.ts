// What the task bar's files share: its groups and their buttons.
import type { MenuEntry } from "../ui/overlays";

interface ButtonBase {
  id: string;
  label: string;
  title?: string;
  on?: boolean;
  /** A switch shows its state to assistive technology too. */
  toggle?: boolean;
  disabled?: boolean;
}

export type TaskButton = (ButtonBase & { run: () => void }) | (ButtonBase & { menu: () => MenuEntry[] });

export interface TaskGroup {
  id: string;
  label: string;
  /** The tour's mark for the group. */
  tour?: string;
  buttons: TaskButton[];
}
