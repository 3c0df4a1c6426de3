// The way into Mail settings from the ticket screens: the app hands its opener down once instead of through every list and board.
import { createContext, useContext, type ReactElement } from "react";

/** Opens the head bar's Mail settings; null outside the CRM (a screen drawn alone shows no way in). */
export const MailSettingsOpener = createContext<(() => void) | null>(null);

export const useMailSettings = (): (() => void) | null => useContext(MailSettingsOpener);

/** The hint every ticket screen gives beside its way in. */
export const MAIL_SETTINGS_HINT = "the address replies are sent from";

/** A small "Mail settings" button, or nothing when there is no opener. */
export function MailSettingsButton({ className }: { className?: string }): ReactElement | null {
  const open = useMailSettings();
  if (!open) return null;
  return (
    <button type="button" className={className} title={`Mail settings — ${MAIL_SETTINGS_HINT}`} onClick={open}>
      Mail settings
    </button>
  );
}
