// What a long command shows while it runs: the control that started it says it is working, and a line says what runs.

/** The commands that can take more than a second on a big workspace, with the line shown meanwhile. */
export const LONG_COMMANDS: Readonly<Record<string, string>> = {
  backup_desk: "Backing up everything…",
  backup_workspace_xlsx: "Backing up the workspace…",
  restore_backup: "Restoring from the back-up…",
  open_project: "Opening the project…",
  save_project: "Saving the project…",
  import_file: "Reading the file…",
  import_workbook: "Reading the workbook…",
  import_csv: "Reading the file…",
  export_xlsx: "Writing the workbook…",
  export_csv: "Writing the file…",
  vcs_commit: "Saving a version…",
  vcs_restore: "Going back to that version…",
  vcs_switch_branch: "Switching branch…",
  vcs_create_branch: "Making the branch…",
  oauth_login: "Waiting for the sign-in in your browser…",
};

interface Running {
  text: string;
  control: HTMLElement | null;
}

const running: Running[] = [];
let line: HTMLDivElement | null = null;

function show(): void {
  if (typeof document === "undefined") return;
  const last = running[running.length - 1];
  if (!last) {
    line?.remove();
    line = null;
    return;
  }
  if (!line) {
    line = document.createElement("div");
    line.className = "busy-line";
    line.setAttribute("role", "status");
    line.setAttribute("aria-live", "polite");
    // Styled here so it shows on every screen, whatever style sheets that screen loaded.
    Object.assign(line.style, {
      position: "fixed",
      left: "50%",
      bottom: "44px",
      transform: "translateX(-50%)",
      zIndex: "2147483000",
      padding: "6px 14px",
      borderRadius: "6px",
      background: "rgba(20, 24, 32, 0.88)",
      color: "#fff",
      font: "13px system-ui, sans-serif",
      pointerEvents: "none",
    });
  }
  line.textContent = running.length > 1 ? `${last.text} (${running.length} running)` : last.text;
  if (!line.isConnected) document.body.appendChild(line);
}

/** The control the person used: the focused element, unless focus is nowhere in particular. */
function startedBy(): HTMLElement | null {
  if (typeof document === "undefined") return null;
  const a = document.activeElement;
  return a instanceof HTMLElement && a !== document.body && a.isConnected ? a : null;
}

/** Shows that the named command runs, when it is a long one; the returned function ends that. */
export function beginBusy(name: string): () => void {
  const text = LONG_COMMANDS[name];
  if (!text) return () => {};
  const entry: Running = { text, control: startedBy() };
  if (entry.control) {
    entry.control.setAttribute("aria-busy", "true");
    entry.control.classList.add("is-working");
  }
  running.push(entry);
  show();
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    const at = running.indexOf(entry);
    if (at >= 0) running.splice(at, 1);
    const c = entry.control;
    if (c && !running.some((r) => r.control === c)) {
      c.removeAttribute("aria-busy");
      c.classList.remove("is-working");
    }
    show();
  };
}
