// The main area's plain sync host until the sync screen lands: your own server, its computers, GitHub.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import type { Ask } from "../grid/staging";
import type { DatasetInfo } from "../main/types";
import { Computers } from "./Computers";
import { KeyConnect } from "./KeyConnect";
import { GitHubConnect } from "./github/GitHubConnect";
import { OwnServerSetup } from "./OwnServerSetup";
import { SYNC_STUB } from "./ownServer";
import "./sync.css";

interface PlaceView {
  kind: string;
  url: string;
  repo: string;
  owner?: string;
  token_id?: string | null;
  has_token: boolean;
}
interface Places {
  main: PlaceView;
  mirror: PlaceView | null;
}

interface Props {
  workspace: string;
  /** The page the host opens on; "restore" brings a workspace back from the own server. */
  start?: "own" | "computers" | "restore" | "github" | null;
  /** The GitHub page opens restoring (the start card's "From GitHub"). */
  restoring?: boolean;
  /** A workspace came here from GitHub: the main screen switches to its tables. */
  restored?: (tables: unknown) => void;
  close: () => void;
  /** Tables a restore brought here. */
  pulled?: (tables: DatasetInfo[]) => void;
  say: (t: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
}

export function SyncHost({ workspace, start = null, restoring: fromGithub = false, restored, close, pulled, say, askYesNo }: Props): ReactElement {
  const restoring = start === "restore" || fromGithub;
  const [page, setPage] = useState<"own" | "key" | "computers" | "github" | null>(start === "restore" ? "own" : start);
  const [places, setPlaces] = useState<Places | null>(null);

  const load = useCallback(() => {
    api.syncPlaces().then(
      (p: unknown) => setPlaces(p as Places),
      () => setPlaces(null),
    );
  }, []);
  useEffect(load, [load]);

  const relay = places ? [places.main, places.mirror].find((p) => p && p.kind === "relay" && p.url.trim() !== "") ?? null : null;
  const github = places ? [places.main, places.mirror].find((p) => p && p.kind !== "relay" && p.repo.trim() !== "") ?? null : null;
  const back = () => {
    setPage(null);
    load();
  };
  // Opened to restore, leaving the page leaves the screen.
  const leave = restoring ? close : back;
  const broughtBack = (tables: DatasetInfo[]) => {
    pulled?.(tables);
    close();
  };

  if (page === "own")
    return (
      <OwnServerSetup
        workspace={workspace}
        existing={relay?.url ?? null}
        hasGithub={github !== null}
        restoring={restoring}
        done={back}
        restored={broughtBack}
        cancel={leave}
        useKey={() => setPage("key")}
        say={say}
      />
    );
  if (page === "key")
    return (
      <KeyConnect
        workspace={workspace}
        existing={relay?.url ?? null}
        existingKey={relay?.token_id ?? null}
        hasGithub={github !== null}
        restoring={restoring}
        done={back}
        restored={broughtBack}
        cancel={leave}
        say={say}
      />
    );
  if (page === "github")
    return (
      <GitHubConnect
        workspace={workspace}
        existing={!restoring && github ? { owner: github.owner ?? "", repo: github.repo, token_id: github.token_id ?? null } : null}
        hasRelay={relay !== null}
        restoring={restoring}
        done={back}
        restored={(t) => (restored ? restored(t) : Array.isArray(t) ? broughtBack(t as DatasetInfo[]) : back())}
        cancel={leave}
        say={say}
      />
    );
  if (page === "computers" && relay)
    return <Computers workspace={workspace} address={relay.url} startWithCode={false} close={back} say={say} askYesNo={askYesNo} />;
  return (
    <div className="sync-host app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync
        <button onClick={close}>Close</button>
      </div>
      <p className="note">{SYNC_STUB}</p>
      <div className="row">
        <button onClick={() => setPage("own")}>Your own server</button>
        <button onClick={() => setPage("github")}>GitHub</button>
        {relay?.has_token && <button onClick={() => setPage("computers")}>Computers</button>}
      </div>
    </div>
  );
}
