// The mail settings dialog against a recording stand-in of the mail commands: presets, passwords, ports, folders, saving and forgetting.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const fake = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: unknown[] }[],
  answers: {} as Record<string, (...a: unknown[]) => unknown>,
}));
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_t, k: string) =>
        async (...args: unknown[]) => {
          fake.calls.push({ cmd: k, args });
          const a = fake.answers[k];
          return a ? a(...args) : null;
        },
    },
  ),
}));

import { MailSettings } from "../../../src/apps/crm/MailSettings";
import {
  EMPTY_ACCOUNT,
  PRESETS,
  applyPreset,
  keptPassword,
  plainPreset,
  presetOf,
} from "../../../src/apps/crm/mailPresets";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let closed = 0;

const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (label: string) =>
  [...host.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === label || b.firstElementChild?.textContent === label,
  );
const click = async (label: string) => {
  const b = button(label);
  if (!b) throw new Error(`no button “${label}” in ${host.textContent?.slice(0, 400)}`);
  await act(async () => b.click());
  await flush();
};
const field = (label: string) => host.querySelector<HTMLInputElement & HTMLSelectElement>(`[aria-label="${label}"]`)!;
async function type(label: string, value: string) {
  const el = field(label);
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
  await flush();
}
const open = async (account: Record<string, unknown> = {}, secrets = { smtp: false, imap: false }) => {
  fake.answers["mailGet"] = () => ({ ...EMPTY_ACCOUNT, ...account });
  fake.answers["mailSecrets"] = () => secrets;
  await act(async () => root.render(createElement(MailSettings, { close: () => void closed++ })));
  await flush();
  await flush();
};
const status = () => host.querySelector("[role=status]")?.textContent ?? "";

beforeEach(() => {
  fake.calls.length = 0;
  fake.answers = {};
  closed = 0;
});

describe("the presets", () => {
  it("fill both servers, ports and securities, both users and one password, and are found again", () => {
    const gmail = PRESETS.find((p) => p.label === "Gmail")!;
    const a = applyPreset(
      { ...EMPTY_ACCOUNT, from_email: "me@gmail.com", imap_same_password: false, smtp_user: "x" },
      gmail,
    );
    expect(a).toMatchObject({
      smtp_host: "smtp.gmail.com",
      smtp_port: 465,
      smtp_security: "ssl",
      imap_host: "imap.gmail.com",
      imap_port: 993,
      imap_security: "ssl",
      smtp_user: "me@gmail.com",
      imap_user: "me@gmail.com",
      imap_same_password: true,
    });
    expect(presetOf(a)?.label).toBe("Gmail");
    expect(plainPreset(a)).toBe(true);
    expect(plainPreset({ ...a, smtp_user: "someone-else" })).toBe(false);
    const icloud = applyPreset(
      EMPTY_ACCOUNT,
      PRESETS.find((p) => p.label === "iCloud")!,
    );
    expect([icloud.smtp_port, icloud.smtp_security]).toEqual([587, "starttls"]);
  });

  it.each([
    ["Gmail", "abcd efgh ijkl mnop", "abcdefghijklmnop"],
    ["Hostinger", "pass word", "pass word"],
  ])("%s keeps a typed %j as %j", (label, typed, kept) =>
    expect(
      keptPassword(
        typed,
        PRESETS.find((p) => p.label === label),
      ),
    ).toBe(kept),
  );
});

describe("the dialog", () => {
  it("saves a chosen preset with the address as both users, and the provider's password without blanks", async () => {
    await open();
    expect(host.textContent).toContain("Send from your own address.");
    expect(host.textContent).toContain("Everything else — servers, ports, security — follows from this.");
    await click("Gmail");
    expect(host.textContent).toContain("Setting up Gmail");
    await type("Your email address", "me@gmail.com");
    await type("App Password", "abcd efgh");
    await click("Save");
    expect(status()).toBe("Mail settings saved.");
    expect(calls("mailSet")[0]![0]).toMatchObject({
      from_email: "me@gmail.com",
      smtp_host: "smtp.gmail.com",
      smtp_security: "ssl",
      smtp_user: "me@gmail.com",
      imap_user: "me@gmail.com",
      imap_same_password: true,
    });
    expect(calls("mailPasswordSet")).toEqual([["smtp", "abcdefgh"]]);
    expect(field("App Password").value).toBe("");
    expect(calls("mailSecrets").length).toBe(2);
  });

  it("opens the technical section for a hand-made account and takes the usual port when the security changes", async () => {
    fake.answers["mailDefaultPort"] = (protocol, security) =>
      protocol === "smtp" && security === "starttls" ? 587 : null;
    await open({ from_email: "me@own.test", smtp_host: "mail.own.test", smtp_port: 2525, smtp_security: "none" });
    expect(field("Sending server").value).toBe("mail.own.test");
    await type("Sending security", "starttls");
    expect(calls("mailDefaultPort")).toEqual([["smtp", "starttls"]]);
    expect(field("Sending port").value).toBe("587");
  });

  it.each([
    [
      "marks a saved folder the server lacks",
      { folders: ["INBOX", "Sent"], likely_sent: "Sent" },
      "Sent Items (not on the server)",
    ],
    ["says when there are no folders", { folders: [], likely_sent: "" }, "That mailbox reports no folders."],
  ])("asking the mailbox %s", async (_n, answer, want) => {
    fake.answers["mailFolders"] = () => answer;
    await open({
      from_email: "me@own.test",
      smtp_host: "mail.own.test",
      smtp_user: "other",
      sent_folder: "Sent Items",
      imap_host: "mail.own.test",
    });
    await click("Ask my mailbox");
    expect(host.textContent).toContain(want);
    expect(calls("mailSet").length).toBe(1);
  });

  it("files the test's copy in the likely Sent folder first, and says where the test went", async () => {
    fake.answers["mailFolders"] = () => ({ folders: ["INBOX", "Sent"], likely_sent: "Sent" });
    fake.answers["mailSendTest"] = () => "me@own.test";
    await open({ from_email: "me@own.test", smtp_host: "mail.own.test", smtp_user: "x", imap_host: "mail.own.test" });
    await click("Send a test");
    expect(status()).toBe("Sent to me@own.test");
    expect(calls("mailSet").map((a) => (a[0] as { sent_folder: string }).sent_folder)).toEqual(["", "Sent"]);
    expect(calls("mailSendTest")).toEqual([[null]]);
    fake.answers["mailSendTest"] = () => {
      throw new Error("Fill in the sending address first — that's where the test goes.");
    };
    await click("Send a test");
    expect(status()).toContain("Fill in the sending address first");
  });

  it("forgets the account and its passwords, and closes on Escape", async () => {
    await open({ from_email: "me@own.test", smtp_host: "mail.own.test" }, { smtp: true, imap: false });
    await click("Forget this account");
    expect(calls("mailForget").length).toBe(1);
    expect(status()).toBe("Mail account forgotten, passwords included.");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(closed).toBe(1);
  });
});
