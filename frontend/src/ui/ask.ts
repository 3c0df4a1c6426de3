// A question asked before a step that cannot be taken back, as any screen puts it to the window's confirm dialog.
export interface Ask {
  title: string;
  body: string;
  ok: string;
  danger: true;
}
