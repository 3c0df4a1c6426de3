// What the attachments panel shows of a file.
import { describe, expect, it } from "vitest";
import { copiedText, fileIcon, filesText } from "../../src/rowform/format";

describe("attachment texts", () => {
  it("writes a files cell with semicolons kept out of the names", () => {
    expect(filesText(["scan.pdf", "a;b.png"])).toBe("scan.pdf; a,b.png");
    expect(filesText([])).toBe("");
  });

  it("picks an icon by kind and counts files", () => {
    expect([fileIcon("PDF"), fileIcon("heic"), fileIcon("xls"), fileIcon("docx"), fileIcon("")]).toEqual([
      "📄",
      "🖼",
      "🧾",
      "📝",
      "📎",
    ]);
    expect(copiedText(1, "INV-7")).toBe(
      "1 file copied in against INV-7. Kelvra has its own copy now — the original is yours to move or delete.",
    );
  });
});
