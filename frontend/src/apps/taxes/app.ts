// Taxes' definition: sales and payroll taxes worked out and checked against the books.
import { defineApp, navGroup } from "../frame/defineApp";

export const TAXES = defineApp({
  id: "taxes",
  name: "Taxes",
  icon: "invoice",
  setUpMark: "tax.rate",
  blurb: "Sales tax worked out and totaled by rate, reconciled against the books — filing stays yours",
  nav: [
    navGroup(undefined, ["due", "What's due next"]),
    navGroup("Sales tax", ["collected", "What you collected"], ["states", "Other states"]),
    navGroup(
      "Federal",
      ["employment", "Payroll taxes"],
      ["contractors", "Contractors and 1099s"],
      ["estimates", "Quarterly estimates"],
    ),
    navGroup("Records", ["filed", "What you've filed"], ["yearend", "Year-end package"]),
  ],
  tour: {
    the: "Taxes",
    welcome: "Sales tax and payroll taxes worked out and totalled, and checked against the books. Filing stays yours.",
    finds: "a filing or a vendor",
    stops: [
      { section: "", title: "What's due next", body: "What's coming due, soonest first, and what each one comes to." },
      {
        section: "Sales tax",
        also: "Federal",
        title: "Sales tax, and federal",
        body: "What you collected in sales tax, payroll taxes, 1099s and quarterly estimates. Kelvra works the figures out; filing them stays with you.",
      },
      {
        section: "Records",
        title: "Records",
        body: "What you've filed, and a year-end package for whoever does your return.",
      },
    ],
  },
  declaration: () => import("./declaration").then((m) => m.TAXES_DECL),
  load: () => import("./TaxesApp").then((m) => m.TaxesApp),
  setUp: () => import("./setUp").then((m) => m.setUpTaxesRoutine),
  ownStart: true,
});
