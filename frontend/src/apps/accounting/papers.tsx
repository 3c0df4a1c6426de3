// The shared paperwork pieces as Accounting uses them: the business details, the products starter and the steps.
import type { ReactElement } from "react";
import type { DatasetInfo } from "../../base/table";
import { BusinessDialog } from "../shared/papers";
import type { Business } from "../shared/papers";
import { GettingStarted, type StartStep } from "../shared/papers";
import { StarterProducts } from "../shared/papers";
import type { TableDecl } from "../frame/shapes";
import { role } from "./specs";

export type Step = StartStep;

export function StepsList({ steps, choose }: { steps: Step[]; choose: (id: string) => void }): ReactElement | null {
  return <GettingStarted steps={steps} go={choose} />;
}

/** The details-only business dialog; saving keeps the profile and says so. */
export function BusinessDetails({
  business,
  saved,
  close,
  say,
}: {
  business: Record<string, unknown>;
  saved: (b: Record<string, unknown>) => void;
  close: () => void;
  say: (t: string) => void;
}): ReactElement {
  return (
    <BusinessDialog
      business={Object.keys(business).length ? (business as unknown as Business) : undefined}
      say={say}
      close={(b) => {
        if (b) {
          saved(b as unknown as Record<string, unknown>);
          say("Saved. Every invoice and quote from now on carries these.");
        }
        close();
      }}
    />
  );
}

/** "Added 3 products to Products. Consulting hour was already there." */
export function addedSentence(n: number, table: string, already: readonly string[]): string {
  const head = `Added ${n} ${n === 1 ? "product" : "products"} to ${table}.`;
  return already.length
    ? `${head} ${already.join(", ")} ${already.length === 1 ? "was" : "were"} already there.`
    : head;
}

export function ProductsStarter({
  t,
  info,
  say,
  close,
}: {
  t: TableDecl;
  info: DatasetInfo;
  say: (s: string) => void;
  close: () => void;
}): ReactElement {
  return (
    <StarterProducts
      table={info}
      columns={{
        key: role(t, "key") || t.key || "sku",
        name: role(t, "display") || t.display || "product_name",
        price: role(t, "price") || "unit_price",
        unit: "unit",
        category: "category",
        active: ["active", "Yes"],
      }}
      trail={["Accounting", t.name]}
      done={(n, already) => {
        say(addedSentence(n, t.name, already));
        close();
      }}
      cancel={close}
    />
  );
}
