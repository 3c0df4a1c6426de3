// The overlays drawn over the frame: theme, feedback and account menus, context menu, dialogs, paste progress, toast.
import type { ReactElement } from "react";
import { ConfirmDialog, ContextMenu, NamePrompt, PasteProgress, Toast } from "../ui/overlays";
import { AccountMenu } from "./AccountMenu";
import { AppearanceMenu } from "./AppearanceMenu";
import { Feedback } from "./Feedback";
import type { OverlayState } from "./useOverlays";

interface Props {
  ov: OverlayState;
  setUnread: (n: number) => void;
  signOut: () => Promise<void>;
}

export function Overlays({ ov, setUnread, signOut }: Props): ReactElement {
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
      {menu && <ContextMenu spec={menu} close={() => setMenu(null)} />}
      {prompt && <NamePrompt spec={prompt} close={() => setPrompt(null)} />}
      {confirm && <ConfirmDialog spec={confirm} close={() => setConfirm(null)} />}
      <PasteProgress p={ov.pasting} />
      <Toast text={ov.toast} />
    </>
  );
}
