// A record_get answer read as column → text, so a picked record's fill-in finds its columns.
import { describe, expect, it } from "vitest";
import { recordValues } from "../../../src/apps/frame/records";

describe("record values", () => {
  it.each([
    [
      { table: "Customers", key: "C1", columns: ["customer_id", "state"], values: ["C1", "CT"] },
      { customer_id: "C1", state: "CT" },
    ],
    [{ state: "TX" }, { state: "TX" }],
    [null, {}],
    ["text", {}],
  ])("%j → %j", (view, want) => expect(recordValues(view)).toEqual(want));
});
