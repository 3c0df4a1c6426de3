// What the attachments panel shows of a file.
import { describe, expect, it } from "vitest";
import { copiedText, fileIcon, filesText, sizeText } from "../../src/rowform/format";

describe("attachment texts", () => {
  it.each([
    [900, "900 B"],
    [1536, "2 KB"],
    [3500000, "3.3 MB"],
    [1048575, "1024 KB"],
  ])("%d bytes → %s", (n, text) => expect(sizeText(n)).toBe(text));

  it("writes a files cell with semicolons kept out of the names", () => {
    expect(filesText(["scan.pdf", "a;b.png"])).toBe("scan.pdf; a,b.png");
    expect(filesText([])).toBe("");
  });

  it("picks an icon by kind and counts files", () => {
    expect([fileIcon("PDF"), fileIcon("heic"), fileIcon("xls"), fileIcon("docx"), fileIcon("")]).toEqual(["📄", "🖼", "🧾", "📝", "📎"]);
    expect(copiedText(1, "INV-7")).toBe("1 file copied in against INV-7. Kelvra has its own copy now — the original is yours to move or delete.");
  });
});
