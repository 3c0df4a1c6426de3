// A quote's paper carries the pictures kept on each line's product: pictures only, four at most, unreadable ones left out.
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ attachList: vi.fn(), attachRead: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { productPictures } from "../../../src/apps/accounting/docPapers";

describe("a product's pictures on the quote", () => {
  it("takes the first four pictures it can read, as data URLs", async () => {
    api.attachList.mockResolvedValue(
      ["spec.pdf", "a.PNG", "b.jpg", "gone.gif", "c.webp", "d.svg", "e.jpeg"].map((name, i) => ({ id: `f${i}`, name })),
    );
    api.attachRead.mockImplementation(async (id: string) => {
      if (id === "f3") throw new Error("not there");
      return id === "f5" ? "file:///d.svg" : `data:image/png;base64,${id}`;
    });
    expect((await productPictures("Products", "SKU-1")).split("\n")).toEqual([
      "data:image/png;base64,f1",
      "data:image/png;base64,f2",
      "data:image/png;base64,f4",
    ]);
    expect(api.attachRead).not.toHaveBeenCalledWith("f0");
    expect(api.attachRead).not.toHaveBeenCalledWith("f6");
  });

  it("is empty when the files can't be listed", async () => {
    api.attachList.mockRejectedValue(new Error("no files"));
    expect(await productPictures("Products", "SKU-1")).toBe("");
  });
});
