// The core records: the business tables several apps keep, declared once; each app extends them.
export { CUSTOMER } from "./customer";
export { DEPARTMENT } from "./department";
export { EMPLOYEE } from "./employee";
export { ESTIMATE } from "./estimate";
export { ESTIMATE_LINE } from "./estimateLine";
export { INVOICE, INVOICE_STAGE } from "./invoice";
export { INVOICE_ITEM } from "./invoiceItem";
export { PRODUCT } from "./product";
export { type CoreRecord, type Extension, type Overrides, coreRecord } from "./record";
export { TIME_ENTRY } from "./timeEntry";

import { CUSTOMER } from "./customer";
import { DEPARTMENT } from "./department";
import { EMPLOYEE } from "./employee";
import { ESTIMATE } from "./estimate";
import { ESTIMATE_LINE } from "./estimateLine";
import { INVOICE } from "./invoice";
import { INVOICE_ITEM } from "./invoiceItem";
import { PRODUCT } from "./product";
import type { CoreRecord } from "./record";
import { TIME_ENTRY } from "./timeEntry";

/** Every core record. */
export const CORE_RECORDS: readonly CoreRecord[] = [
  CUSTOMER,
  EMPLOYEE,
  INVOICE,
  INVOICE_ITEM,
  PRODUCT,
  TIME_ENTRY,
  DEPARTMENT,
  ESTIMATE,
  ESTIMATE_LINE,
];
