// The proof app's definition: a small billing app that shows the frame working on real tables.
import { defineApp } from "../frame/defineApp";
import { PROOF_APP, PROOF_NAME } from "./declaration";

export const PROOF = defineApp({
  id: PROOF_APP,
  name: PROOF_NAME,
  icon: "invoice",
  setUpMark: "core.invoice",
  blurb: "Invoices and the customers they go to, on the workspace's own tables",
  nav: [
    {
      label: "Billing",
      items: [
        { id: "core.invoice", label: "Invoices" },
        { id: "core.customer", label: "Customers" },
        // The papers' screens.
        { id: "core.product", label: "Products" },
        { id: "acct.estimate", label: "Estimates" },
      ],
    },
    { label: "Team", items: [{ id: "schedule", label: "Team schedule" }] },
  ],
  tour: {
    the: "the billing proof",
    welcome: "Invoices and customers, as records instead of a grid.",
    finds: "an invoice or a customer",
    makes: "An invoice or a customer",
    stops: [
      {
        section: "Billing",
        title: "Invoices",
        body: "Every invoice with its lines, and the customers you send them to.",
      },
    ],
  },
  declaration: () => import("./papersDecl").then((m) => m.PROOF_FULL_DECL),
  load: () => import("./ProofApp").then((m) => m.ProofApp),
  setUp: () => import("./setUp").then((m) => m.setUpProof),
});
