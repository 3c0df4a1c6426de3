// The side panel "history": save versions of the whole workspace, branch, switch and revert.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { Ask } from "../ui/ask";
import type { DatasetInfo } from "../base/table";
import { asList, type WorkspaceInfo } from "../base/types";
import { clampSide, setSideWidth, storeSideWidth } from "../theme/sidePanel";
import "./history.css";
import { asState, commitMessage, unsavedSince, type VcsState, versionLine } from "./versions";

interface Props {
  close: () => void;
  say: (text: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
  /** The workspace's tables after a revert or a switch. */
  tablesReplaced: (list: DatasetInfo[]) => void;
  /** The id of the workspace this window shows: another one reads its versions afresh. */
  workspace: string;
}

/** The id of the workspace the native side answers this window for. */
async function workspaceNow(): Promise<string> {
  return asList<WorkspaceInfo>(await api.workspaceList()).find((w) => w.current)?.id ?? "";
}

export function HistoryPanel({ close, say, askYesNo, tablesReplaced, workspace }: Props): ReactElement {
  const [state, setState] = useState<VcsState | null>(null);
  const [message, setMessage] = useState("");
  const [branchName, setBranchName] = useState("");

  // Only the newest request's answer is shown: a slow read that answers after a
  // save or a new branch would put the old branch and head back on screen.
  const asked = useRef(0);
  const sayNow = useRef(say);
  sayNow.current = say;
  const put = (n: number, v: unknown) => {
    if (n === asked.current) setState(asState(v));
  };

  // The workspace the shown list was read for: a revert or a switch acts only while it is still the current one.
  const readFor = useRef<string | null>(null);
  const load = useCallback(async () => {
    const n = ++asked.current;
    try {
      for (let tries = 0; tries < 3; tries++) {
        const before = await workspaceNow();
        const v = await api.vcsState();
        const after = await workspaceNow();
        if (n !== asked.current) return;
        // A switch between the two reads: the versions may be either workspace's, so read again.
        if (before !== after) continue;
        readFor.current = after;
        setState(asState(v));
        return;
      }
    } catch (e) {
      if (n === asked.current) sayNow.current(errorText(e));
    }
  }, []);

  useEffect(() => {
    readFor.current = null;
    setState(null);
    void load();
  }, [load, workspace]);

  const stillHere = async (): Promise<boolean> => {
    const now = await workspaceNow().catch(() => null);
    if (now !== null && now === readFor.current) return true;
    readFor.current = null;
    setState(null);
    void load();
    say("That list was another workspace's — here are this one's versions.");
    return false;
  };

  /** Reverting or switching replaces the tables: work since the last version is asked about first. */
  const mayDiscard = async (): Promise<boolean> => {
    let last: unknown = null;
    try {
      last = await api.auditLog(undefined, undefined, 1);
    } catch {
      return true;
    }
    const since = unsavedSince(state, last);
    if (since === null) return true;
    return askYesNo({
      title: "Unsaved changes",
      body: `Discard the changes made since “${since}”?`,
      ok: "Discard",
      danger: true,
    });
  };

  const save = async () => {
    try {
      const n = ++asked.current;
      put(n, await api.vcsCommit(commitMessage(message)));
      setMessage("");
      say("Version saved ✓");
    } catch (e) {
      say(errorText(e));
    }
  };

  const revert = async (id: string) => {
    if (!(await stillHere()) || !(await mayDiscard())) return;
    try {
      tablesReplaced(asList<DatasetInfo>(await api.vcsRestore(id)));
      await load();
      say("Reverted to that version");
    } catch (e) {
      say(errorText(e));
    }
  };

  const branch = async () => {
    const name = branchName.trim();
    if (name === "") return;
    try {
      const n = ++asked.current;
      put(n, await api.vcsCreateBranch(name));
      setBranchName("");
      say(`Created branch “${name}”`);
    } catch (e) {
      say(errorText(e));
    }
  };

  const switchTo = async (name: string) => {
    if (name === (state?.branch ?? "main")) return;
    if (!(await stillHere()) || !(await mayDiscard())) return;
    try {
      tablesReplaced(asList<DatasetInfo>(await api.vcsSwitchBranch(name)));
      await load();
      say(`Switched to “${name}”`);
    } catch (e) {
      say(errorText(e));
    }
  };

  const drag = (down: React.PointerEvent) => {
    down.preventDefault();
    let w = 0;
    const move = (e: PointerEvent) => {
      w = clampSide(window.innerWidth, e.clientX);
      setSideWidth(w);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (w) storeSideWidth(w);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const branches = state ? state.branches.map((b) => b.name) : ["main"];
  const current = state?.branch ?? "main";

  return (
    <aside className="side-panel history-panel" data-panel="history">
      <div className="handle" onPointerDown={drag} />
      <div className="panel-head">
        <h3>🕑 History</h3>
        <button className="close" title="Close" onClick={close}>
          ✕
        </button>
      </div>

      <label className="history-branch">
        Branch{" "}
        <select value={current} onChange={(e) => void switchTo(e.target.value)}>
          {branches.map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
      </label>
      <div className="history-row">
        <input
          placeholder="New branch name…"
          value={branchName}
          onChange={(e) => setBranchName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void branch()}
        />
        <button disabled={branchName.trim() === ""} onClick={() => void branch()}>
          Branch
        </button>
      </div>

      <h4>Save a version</h4>
      <div className="history-row">
        <input
          placeholder="What changed?"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void save()}
        />
        <button onClick={() => void save()}>Save</button>
      </div>

      <h4>Versions</h4>
      {state && state.commits.length === 0 ? (
        <p className="note">No versions yet. Save one to start a history you can revert to.</p>
      ) : (
        <ul className="history-versions">
          {(state?.commits ?? []).map((v) => (
            <li key={v.id} data-version={v.id}>
              <div className="history-message">
                {v.message}
                {v.id === state?.head && <span className="tag">current</span>}
              </div>
              <div className="note">{versionLine(v)}</div>
              <button disabled={v.id === state?.head} onClick={() => void revert(v.id)}>
                ⤺ Revert to this
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
