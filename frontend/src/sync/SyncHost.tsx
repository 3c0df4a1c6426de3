// The main area's plain sync host until the sync screen lands: your own server, its computers, GitHub.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import type { Ask } from "../grid/staging";
import { Computers } from "./Computers";
import { OwnServerSetup } from "./OwnServerSetup";
import "./sync.css";

interface PlaceView {
  kind: string;
  url: string;
  repo: string;
  has_token: boolean;
}
interface Places {
  main: PlaceView;
  mirror: PlaceView | null;
}

interface Props {
  workspace: string;
  /** The page the host opens on. */
  start?: "own" | "computers" | null;
  close: () => void;
  say: (t: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
}

export function SyncHost({ workspace, start = null, close, say, askYesNo }: Props): ReactElement {
  const [page, setPage] = useState<"own" | "computers" | null>(start);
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

  if (page === "own")
    return (
      <OwnServerSetup
        workspace={workspace}
        existing={relay?.url ?? null}
        hasGithub={github !== null}
        done={back}
        cancel={back}
        useKey={() => say("The access-key form comes with the sync screen.")}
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
      <div className="row">
        <button onClick={() => setPage("own")}>Your own server</button>
        <button onClick={() => say("GitHub isn't in this build yet.")}>GitHub</button>
        {relay?.has_token && <button onClick={() => setPage("computers")}>Computers</button>}
      </div>
    </div>
  );
}
