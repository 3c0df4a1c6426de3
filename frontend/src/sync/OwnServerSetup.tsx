// The own-server set-up page: is a server running, linking this computer with a code, or guides to set one up.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import { RELAY_DOWNLOAD_URL } from "../base/settings";
import {
  codeComplete,
  dataCount,
  domainOf,
  hostOf,
  installLine,
  linkedFlash,
  NO_DOWNLOAD,
  NO_SERVER_SHIPPED,
  typedCode,
} from "./ownServer";

interface Known {
  url: string;
  token_id: string;
  workspace: string;
}

interface Props {
  workspace: string;
  /** The address of the workspace's relay place, when it has one. */
  existing: string | null;
  hasGithub: boolean;
  /** Linking brings the server's back-up into this workspace. */
  restoring?: boolean;
  done: () => void;
  restored?: (tables: DatasetInfo[]) => void;
  cancel: () => void;
  useKey: () => void;
  say: (t: string) => void;
}

type Page = "ask" | "link" | "hosted" | "local";

export function OwnServerSetup({
  workspace,
  existing,
  hasGithub,
  restoring = false,
  done,
  restored,
  cancel,
  useKey,
  say,
}: Props): ReactElement {
  const [page, setPage] = useState<Page>(existing || restoring ? "link" : "ask");
  const [setUp, setSetUp] = useState(false);
  const [system, setSystem] = useState<"windows" | "linux">("windows");
  const [domain, setDomain] = useState("");
  const [address, setAddress] = useState(existing ?? "");
  const [addressTyped, setAddressTyped] = useState(false);
  const [code, setCode] = useState("");
  const [name, setName] = useState("This computer");
  const [naming, setNaming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState("");
  const [known, setKnown] = useState<Known[]>([]);

  useEffect(() => {
    api.computerName().then(
      (n: unknown) => setName(String(n || "This computer")),
      () => setName("This computer"),
    );
    api.syncKnownServers().then(
      (k: unknown) => setKnown(Array.isArray(k) ? (k as Known[]) : []),
      () => setKnown([]),
    );
  }, []);

  const shownError = (e: unknown) => setError(errorText(e).replace(/^Error: /, ""));

  const link = async () => {
    if (!address.trim() || !codeComplete(code) || busy) return;
    setBusy(true);
    setError("");
    try {
      const r = (await api.syncServerLink(address, code, name.trim() || null)) as { name?: string; role?: string };
      if (restoring) {
        const tables = (await api.ghPull(false, "relay")) as DatasetInfo[];
        say(
          `Linked to ${hostOf(address.trim())} and brought back ${dataCount(tables)} tables. It keeps backing up there.`,
        );
        restored?.(Array.isArray(tables) ? tables : []);
        return;
      }
      say(linkedFlash(hostOf(address.trim()), name.trim(), String(r?.role ?? "")));
      done();
    } catch (e) {
      shownError(e);
    } finally {
      setBusy(false);
    }
  };

  const addHere = async (k: Known) => {
    setBusy(true);
    setError("");
    try {
      await api.syncServerAddWorkspace(k.url, k.token_id);
      say(`“${workspace}” is kept on ${hostOf(k.url)} now, in a space of its own.`);
      done();
    } catch (e) {
      shownError(e);
    } finally {
      setBusy(false);
    }
  };

  const hasInstall = installLine("linux", RELAY_DOWNLOAD_URL, "") !== null;

  const copy = (line: string) => {
    void navigator.clipboard?.writeText(line);
    setCopied(line);
  };

  const install = (where: "hosted" | "linux" | "windows") => {
    const line = installLine(where, RELAY_DOWNLOAD_URL, domain);
    if (!line) return <p className="note install-missing">{NO_DOWNLOAD}</p>;
    return (
      <div className="install-line">
        <code>{line}</code>
        <button onClick={() => copy(line)}>{copied === line ? "Copied" : "Copy"}</button>
      </div>
    );
  };

  const canLink = !!address.trim() && codeComplete(code) && !busy;
  const linkBlock = (
    <div
      className="link-block"
      onKeyDown={(e) => {
        // Enter in the address or the code links, as the button would; the name's own box only ends naming.
        if (e.key !== "Enter" || e.nativeEvent.isComposing || !(e.target instanceof HTMLInputElement) || naming) return;
        e.preventDefault();
        if (canLink) void link();
      }}
    >
      <label>
        Address
        <input
          value={address}
          placeholder={page === "hosted" ? "https://sync.yourcompany.com" : "http://192.168.1.20:8787"}
          onChange={(e) => {
            setAddress(e.target.value);
            setAddressTyped(true);
          }}
        />
      </label>
      <label>
        Link code
        <input value={code} placeholder="XXXX-XXXX" onChange={(e) => setCode(typedCode(e.target.value))} />
      </label>
      <button className="primary" disabled={!canLink} onClick={() => void link()}>
        {restoring ? "Link and bring it back" : "Link this computer"}
      </button>
      <p className="note">
        This computer will be called{" "}
        {naming ? (
          <input
            autoFocus
            value={name}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => setNaming(false)}
            onKeyDown={(e) => e.key === "Enter" && setNaming(false)}
          />
        ) : (
          <b>{name}</b>
        )}{" "}
        on the server’s list.{" "}
        {!naming && (
          <button className="link" onClick={() => setNaming(true)}>
            change
          </button>
        )}
        {hasGithub && !restoring && " Every back-up then goes to GitHub and your server."}
      </p>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );

  const kicker = restoring
    ? "Bring it back from your own server"
    : page === "hosted"
      ? "Set up on a hosting provider"
      : page === "local"
        ? "Set up on a computer on your network"
        : existing
          ? "Change your own server"
          : "Connect your own server";
  const title = {
    ask: "Is your Kelvra server running yet?",
    link: "Link this computer to your server.",
    hosted: "Four steps, then this computer is linked.",
    local: "Run one command on that computer.",
  }[page];

  // The link page is where changing or restoring starts, so its button leaves the page.
  const leaves = page === "link" && (existing !== null || restoring);

  return (
    <div className="own-server app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync › Your own server
        {page === "ask" ? (
          <button onClick={cancel}>Cancel</button>
        ) : (
          <button onClick={() => (leaves ? cancel() : setPage("ask"))}>{leaves ? "Cancel" : "Back"}</button>
        )}
      </div>
      <div className="kicker">{kicker}</div>
      <h2>{title}</h2>
      {page === "ask" && (
        <>
          <p className="note">
            A small program on a computer you control. Your back-ups go there, never to GitHub or to us.
          </p>
          <p className="note no-server">{NO_SERVER_SHIPPED}</p>
          {known.map((k) => (
            <div className="tile" key={k.url}>
              <b>Keep it on {hostOf(k.url)} too</b>
              <p>
                The server “{k.workspace}” is kept on. This workspace gets a space of its own there, so neither
                overwrites the other.
              </p>
              <button disabled={busy || !k.token_id} onClick={() => void addHere(k)}>
                {busy ? "Adding it…" : "One click, from the computer that set the server up"}
              </button>
            </div>
          ))}
          {known.length > 0 && <p className="note">Or a different server</p>}
          <button className="tile" onClick={() => setPage("link")}>
            <b>Yes — link this computer to it</b>
            <span>
              You’ll need its address and a link code, from a computer that’s already linked or from the setup.
            </span>
          </button>
          <button className="tile" onClick={() => setSetUp(true)}>
            <b>No — set one up</b>
            <span>Step by step, for where it will run. About ten minutes.</span>
          </button>
          {setUp && (
            <div className="where">
              <h3>Where will it run?</h3>
              <button className="tile" onClick={() => setPage("local")}>
                <b>A computer on your network</b>
                <span>
                  A spare PC or Linux box in the office or at home. Computers on the same network reach it. No domain
                  name needed.
                </span>
                <small>Windows or Linux</small>
              </button>
              <button className="tile" onClick={() => setPage("hosted")}>
                <b>A hosting provider</b>
                <span>
                  A small rented Linux server. Runs on its own with no screen, reachable from anywhere, with HTTPS.
                </span>
                <small>DigitalOcean, Hetzner, Linode, Vultr…</small>
              </button>
            </div>
          )}
          {error && (
            <p className="error" role="alert">
              {error}
            </p>
          )}
          <p className="note">
            Have an access key from the server’s command line?{" "}
            <button className="link" onClick={useKey}>
              Use an access key
            </button>
          </p>
        </>
      )}
      {page === "link" && (
        <>
          <p className="note">
            {restoring
              ? `Its back-up is brought into “${workspace}”, which then keeps backing up there.`
              : "The address and a link code, from the setup or from a computer that's already linked."}
          </p>
          <p className="note no-server">{NO_SERVER_SHIPPED}</p>
          {linkBlock}
          <p className="note">
            No code? The computer that set the server up makes one under Sync › Your own server › Link another computer.
          </p>
          {!restoring && (
            <p className="note">
              Not set up yet?{" "}
              <button
                className="link"
                onClick={() => {
                  setPage("ask");
                  setSetUp(true);
                }}
              >
                Set one up
              </button>
            </p>
          )}
          <p className="note">
            Have an access key instead?{" "}
            <button className="link" onClick={useKey}>
              Use an access key
            </button>
          </p>
        </>
      )}
      {page === "hosted" && (
        <ol className="steps">
          <li>
            <b>Get a Linux server</b>
            <p>
              Any provider’s smallest plan is enough (1 GB of memory). Choose Ubuntu 24.04 or 22.04, and note the IP
              address it gives you.
            </p>
          </li>
          <li>
            <b>Point a name at it</b>
            <p>
              Where your domain is managed, add an <b>A record</b> from a name like this one to that IP address. HTTPS
              needs a name; a certificate can’t be issued for a bare IP address.
            </p>
            <label>
              Name you’ll use
              <input
                value={domain}
                placeholder="sync.yourcompany.com"
                onChange={(e) => {
                  const d = domainOf(e.target.value);
                  setDomain(d);
                  if (!addressTyped) setAddress(d ? `https://${d}` : "");
                }}
              />
            </label>
          </li>
          <li>
            <b>Connect with SSH and run this</b>
            <p>Log in as root with ssh to the server’s IP address from a terminal, then paste:</p>
            {install("hosted")}
            {hasInstall && (
              <p>
                It downloads the relay for that server (x86-64 or ARM), installs it as a service that starts on boot,
                and sets up HTTPS. Run it again any time to update.
              </p>
            )}
          </li>
          <li>
            <b>Enter what it printed</b>
            <p>The last lines are the address and a link code, good for 30 minutes.</p>
            {linkBlock}
          </li>
        </ol>
      )}
      {page === "local" && (
        <>
          <div className="tabs">
            <button className={system === "windows" ? "on" : ""} onClick={() => setSystem("windows")}>
              Windows
            </button>
            <button className={system === "linux" ? "on" : ""} onClick={() => setSystem("linux")}>
              Linux
            </button>
          </div>
          <ol className="steps">
            <li>
              <b>
                {system === "windows"
                  ? "On that computer, right-click PowerShell, choose Run as administrator, and paste"
                  : "On that computer, open a terminal and run"}
              </b>
              {install(system)}
              {hasInstall && (
                <p>
                  {system === "windows"
                    ? "It installs the relay, starts it at boot, and opens the firewall to your own network only."
                    : "It installs the relay as a service that starts on boot. No desktop needed — it works the same on a machine with no screen."}
                </p>
              )}
            </li>
            <li>
              <b>Enter what it printed</b>
              <p>The last lines are the address and a link code, good for 30 minutes.</p>
              {linkBlock}
            </li>
          </ol>
          <p className="warn">
            Without HTTPS, anyone on the same network who can watch its traffic could read what’s sent, keys included.
            That’s fine for an office or home network you trust. To reach it from outside, or on a shared network, use a
            hosting provider.
          </p>
        </>
      )}
      {(page === "hosted" || page === "local") && (
        <p className="note">
          {page === "hosted"
            ? "The server runs on its own. Nothing to keep open, nothing to log in to afterwards."
            : "Leave it switched on. Back-ups go to it whenever anybody backs up."}
        </p>
      )}
    </div>
  );
}
