// Sales' definition: deals from first contact to won.
import { defineApp, navGroup } from "../frame/defineApp";

export const SALES = defineApp({
  id: "sales",
  name: "Sales",
  icon: "trend",
  setUpMark: "sales.deal",
  blurb: "Deals from first contact to won — the pipeline, next steps, forecast and commission",
  nav: [
    navGroup(undefined, ["home", "Overview"]),
    navGroup(
      "Selling",
      ["pipeline", "Pipeline"],
      ["deals", "Deals"],
      ["steps", "Next steps"],
      ["schedule", "Team schedule"],
    ),
    navGroup("Numbers", ["forecast", "Forecast"], ["commission", "Commission"]),
    navGroup("Set up once", ["stages", "Stages and targets"]),
  ],
  tour: {
    the: "Sales",
    welcome: "Deals from first contact to won: the pipeline, next steps, forecast and commission.",
    finds: "a deal or a customer",
    makes: "A deal, or a prospect you're only talking to",
    stops: [
      {
        section: "Selling",
        title: "Selling",
        body: "The pipeline as columns, every deal, and the next step you owe on each.",
      },
      {
        section: "Numbers",
        title: "The numbers",
        body: "What's likely to close and when, and commission on what's won.",
      },
      { section: "Set up once", title: "Set up once", body: "Your stages, and the targets you're measured against." },
    ],
  },
  declaration: () => import("./declaration").then((m) => m.SALES_DECL),
  load: () => import("./SalesApp").then((m) => m.SalesApp),
  setUp: () => import("./setUp").then((m) => m.setUpSalesRoutine),
});
