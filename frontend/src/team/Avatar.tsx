// A person's round badge: initials on the colour their login picks.
import type { ReactElement } from "react";
import { loginInitials } from "../base/words";
import { avatarColour } from "./people";

export function Avatar({ login, name, small }: { login: string; name: string; small?: boolean }): ReactElement {
  return (
    <span
      className={small ? "team-avatar small" : "team-avatar"}
      style={{ background: avatarColour(login) }}
      title={name}
      aria-hidden="true"
    >
      {loginInitials(name)}
    </span>
  );
}
