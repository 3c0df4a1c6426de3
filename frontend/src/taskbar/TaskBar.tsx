// The task bar over a table: groups of buttons and menus; each screen adds its own group.
import type { ReactElement } from "react";
import { type MenuSpec, menuUnder } from "../ui/overlays";
import type { TaskGroup } from "./types";
import "../workbench/workbench.css";

export function TaskBar({
  groups,
  toggleMenu,
}: {
  groups: TaskGroup[];
  toggleMenu: (m: MenuSpec) => void;
}): ReactElement {
  return (
    <div className="taskbar" role="toolbar">
      {groups.map((g) => (
        <div className="tb-group" key={g.id} data-group={g.id} data-tour={g.tour}>
          {g.label && <span className="tb-label">{g.label}</span>}
          {g.buttons.map((b) => (
            <button
              key={b.id}
              data-task={b.id}
              className={b.on ? "on" : undefined}
              title={b.title}
              disabled={b.disabled}
              {...(b.toggle ? { "aria-pressed": !!b.on } : {})}
              onClick={(e) =>
                "menu" in b ? toggleMenu(menuUnder(e.currentTarget, b.menu(), `task-${b.id}`)) : b.run()
              }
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
