// Page fetching: at most one read in flight; while it runs only the latest wanted
// span is remembered, and it is asked for when the running one answers. Every read
// takes a number, and an answer is used only while no newer read has started and
// the view it was asked for is still the current one.
import { type Span, covers, pageArgs } from "./geometry";
import type { Page } from "../base/page";

export type FetchPage = (offset: number, limit: number) => Promise<Page>;

export interface LoaderHooks {
  fetch: FetchPage;
  /** A fresh answer for the current view. */
  apply: (start: number, page: Page) => void;
  /** What is loaded now, to skip a remembered span that got covered meanwhile. */
  loaded: () => { start: number; len: number };
  fail?: (e: unknown) => void;
}

export class PageLoader {
  private seq = 0;
  private view = 0;
  private busy = false;
  private wanted: { span: Span; force: boolean } | null = null;
  // The last answer used, for its view: the screen shows it only after a render, so
  // `loaded` can still report the window before it when the next span is weighed.
  private applied: { view: number; start: number; len: number } | null = null;

  constructor(private readonly hooks: LoaderHooks) {}

  /** A new view (or a reload): answers still on their way are dropped. */
  newView(): void {
    this.view++;
  }

  /** The current view's number, for `take`. */
  get viewNo(): number {
    return this.view;
  }

  /** A page read elsewhere for view `view`: used as this loader's own answer would be, while that view lasts. */
  take(view: number, start: number, page: Page): void {
    if (view !== this.view) return;
    this.hooks.apply(start, page);
    this.applied = { view, start, len: page.rows.length };
  }

  get inFlight(): boolean {
    return this.busy;
  }

  /** Ask for a span; `force` fetches even when the loaded window covers it. */
  want(span: Span, force = false): void {
    if (this.busy) {
      this.wanted = { span, force: force || (this.wanted?.force ?? false) };
      return;
    }
    if (!force) {
      const l = this.hooks.loaded();
      if (covers(l.start, l.len, span)) return;
      const a = this.applied;
      if (a && a.view === this.view && covers(a.start, a.len, span)) return;
    }
    void this.run(span);
  }

  private async run(span: Span): Promise<void> {
    const seq = ++this.seq;
    const view = this.view;
    this.busy = true;
    const { offset, limit } = pageArgs(span);
    try {
      const page = await this.hooks.fetch(offset, limit);
      if (seq === this.seq && view === this.view) {
        this.hooks.apply(offset, page);
        this.applied = { view, start: offset, len: page.rows.length };
      }
    } catch (e) {
      if (seq === this.seq && view === this.view) this.hooks.fail?.(e);
    } finally {
      this.busy = false;
    }
    const next = this.wanted;
    this.wanted = null;
    // A view change while this read ran makes the next one a must, whatever is loaded.
    if (next) this.want(next.span, next.force || view !== this.view);
  }
}
