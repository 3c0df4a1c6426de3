// The papers feature's face: what the apps use of it.
export * from "./BusinessDetails";
export * from "./Cards";
export * from "./GettingStarted";
export * from "./InvoicePage";
export * from "./Preview";
export * from "./QuotePage";
export * from "./SendDialog";
export * from "./StarterProducts";
export * from "./business";
export { drawPaper } from "./drawn";
export * from "./invoice";
export * from "./quoteFigures";
export { allRows, rowsWhere } from "./read";
export * from "./reminder";
export * from "./taxRate";
export * from "./templates";
export * from "./tiers";
