// The overlays drawn over the frame: theme, feedback and account menus, context menu, dialogs, paste progress, toast.
import type { ReactElement } from "react";
import type { KeyMap } from "../shortcuts/keymap";
import { KeysQuestion, ShortcutEditor } from "../shortcuts/ShortcutEditor";
import { ConfirmDialog, ContextMenu, NamePrompt, PasteProgress, Toast } from "../ui/overlays";
import { AccountMenu } from "./AccountMenu";
import { AppearanceMenu } from "./AppearanceMenu";
import { Feedback } from "./Feedback";
import type { OverlayState } from "../ui/useOverlays";

interface Props {
  ov: OverlayState;
  setUnread: (n: number) => void;
  signOut: () => Promise<void>;
  /** The key map in use and how the editor replaces it. */
  shortcuts?: { keymap: () => KeyMap; replace: (m: KeyMap) => void };
}

export function Overlays({ ov, setUnread, signOut, shortcuts }: Props): ReactElement {
  const { overlay, setOverlay, menu, setMenu, prompt, setPrompt, confirm, setConfirm } = ov;
  return (
    <>
      {overlay === "theme" && <AppearanceMenu anchor={ov.themeBtn.current} close={() => setOverlay(null)} />}
      {overlay === "feedback" && <Feedback close={() => setOverlay(null)} setUnread={setUnread} />}
      {overlay === "account" && (
        <AccountMenu
          close={() => setOverlay(null)}
          say={ov.say}
          signOut={() => void signOut()}
          checkUpdates={() => window.dispatchEvent(new Event("kelvra:check-updates"))}
        />
      )}
      {overlay === "shortcuts" && shortcuts && (
        <ShortcutEditor
          keymap={shortcuts.keymap}
          replace={shortcuts.replace}
          close={() => setOverlay(null)}
          askText={ov.askText}
        />
      )}
      {overlay === "keys" && shortcuts && <KeysQuestion replace={shortcuts.replace} close={() => setOverlay(null)} />}
      {menu && <ContextMenu spec={menu} close={() => setMenu(null)} />}
      {prompt && <NamePrompt spec={prompt} close={() => setPrompt(null)} />}
      {confirm && <ConfirmDialog spec={confirm} close={() => setConfirm(null)} />}
      <PasteProgress p={ov.pasting} />
      <Toast text={ov.toast} />
    </>
  );
}
