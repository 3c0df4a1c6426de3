// What the window has open over its frame: menus, prompt, confirm dialog, toast and paste progress.
import { useCallback, useRef, useState } from "react";
import { type ConfirmSpec, type MenuSpec, type Progress, type PromptSpec, useToast } from "./overlays";
import type { Ask } from "./ask";

export type Overlay = "theme" | "feedback" | "account" | "shortcuts" | "keys" | "gallery" | null;

export function useOverlays() {
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [menu, setMenu] = useState<MenuSpec | null>(null);
  const [prompt, setPrompt] = useState<PromptSpec | null>(null);
  const [confirm, setConfirm] = useState<ConfirmSpec | null>(null);
  const [toast, say] = useToast();
  const [pasting, setPasting] = useState<Progress | null>(null);
  const themeBtn = useRef<HTMLButtonElement>(null);

  const askYesNo = useCallback(
    (a: Ask) =>
      new Promise<boolean>((resolve) =>
        setConfirm({
          title: a.title,
          body: a.body,
          confirm: a.ok,
          danger: a.danger,
          onConfirm: () => resolve(true),
          onCancel: () => resolve(false),
        }),
      ),
    [],
  );

  /** The grid's questions go through the window's own prompt. */
  const askText = useCallback(
    (title: string, ok: string, initial?: string) =>
      new Promise<string | null>((resolve) => {
        const spec: PromptSpec = { title, ok, onOk: (t) => resolve(t), onCancel: () => resolve(null) };
        if (initial !== undefined) spec.initial = initial;
        setPrompt(spec);
      }),
    [],
  );

  /** A second click on the button that opened a menu closes it. */
  const toggleMenu = (m: MenuSpec) => setMenu((o) => (o && o.from && o.from === m.from ? null : m));

  /** While any of them is open the key map waits. */
  const busy = () => overlay !== null || prompt !== null || confirm !== null || menu !== null;

  return {
    overlay,
    setOverlay,
    menu,
    setMenu,
    prompt,
    setPrompt,
    confirm,
    setConfirm,
    toast,
    say,
    pasting,
    setPasting,
    themeBtn,
    askYesNo,
    askText,
    toggleMenu,
    busy,
  };
}

export type OverlayState = ReturnType<typeof useOverlays>;
