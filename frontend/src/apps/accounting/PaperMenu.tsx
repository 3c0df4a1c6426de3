// The paper chooser of an invoice or quote page: shown only when there is more than one paper to choose.
import type { ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { Business } from "../shared/papers";
import { renderDocument } from "../shared/render";
import type { DocData, Layout } from "../shared/render";
import {
  applyTemplate,
  changeStore,
  defaultTemplate,
  loadStore,
  makeDefault,
  type Kind,
  type Store,
} from "../shared/papers";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { bestEffort } from "../../api/bestEffort";

const NOTE: Record<Kind, string> = {
  invoice: "Sets how every invoice prints and emails, in the letterhead and look from Business details.",
  quote:
    "Sets how every quote prints and emails, in the letterhead and look from Business details. The send dialog can pick the other for one document.",
};

export function PaperMenu(p: {
  kind: Kind;
  store: Store | null;
  layout: Layout;
  chosen: (s: Store) => void;
  say: (t: string) => void;
}): ReactElement | null {
  const papers = p.store?.templates.filter((t) => t.of === p.kind) ?? [];
  if (!p.store || papers.length < 2) return null;
  const current = defaultTemplate(p.store, p.kind);
  const pick = (id: string) =>
    changeStore({ [p.kind]: p.layout }, makeDefault(p.kind, id)).then(p.chosen, (e: unknown) => p.say(errorText(e)));
  return (
    <MoreMenu
      label={`Paper · ${current.name}`}
      items={[
        ...papers.map((t) => ({
          label: t.id === current.id ? `${t.name} ✓` : t.name,
          ...(t.description ? { hint: t.description } : {}),
          onPick: () => void pick(t.id),
        })),
        { label: NOTE[p.kind], disabled: true, onPick: () => undefined },
      ]}
    />
  );
}

/** A document drawn on the kind's chosen paper, with the papers read for the menu; the plain layout when they can't be read. */
export async function onChosenPaper(
  kind: Kind,
  layout: Layout,
  d: DocData,
  business: Business,
): Promise<{ store: Store | null; html: string }> {
  const store = (await bestEffort("reading the saved paper layouts", loadStore({ [kind]: layout }))) ?? null;
  const applied = store ? applyTemplate(defaultTemplate(store, kind), layout, business) : null;
  return {
    store,
    html: applied
      ? renderDocument(applied.layout, { ...d, business: applied.business }, applied.paper)
      : renderDocument(layout, { ...d, business }),
  };
}
