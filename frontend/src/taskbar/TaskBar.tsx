// The task bar over a table: groups of buttons and menus; each screen adds its own group.
import type { ReactElement } from "react";
import { type MenuEntry, type MenuSpec, menuUnder } from "../ui/overlays";
import "../workbench/workbench.css";

export type TaskButton =
  | { id: string; label: string; title?: string; on?: boolean; run: () => void }
  | { id: string; label: string; title?: string; on?: boolean; menu: () => MenuEntry[] };

export interface TaskGroup {
  id: string;
  label: string;
  buttons: TaskButton[];
}

export function TaskBar({ groups, toggleMenu }: { groups: TaskGroup[]; toggleMenu: (m: MenuSpec) => void }): ReactElement {
  return (
    <div className="taskbar" role="toolbar">
      {groups.map((g) => (
        <div className="tb-group" key={g.id} data-group={g.id}>
          <span className="tb-label">{g.label}</span>
          {g.buttons.map((b) => (
            <button
              key={b.id}
              data-task={b.id}
              className={b.on ? "on" : undefined}
              title={b.title}
              onClick={(e) => ("menu" in b ? toggleMenu(menuUnder(e.currentTarget, b.menu(), `task-${b.id}`)) : b.run())}
            >
              {b.label}
              {"menu" in b ? " ▾" : ""}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
