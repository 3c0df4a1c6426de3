// The feedback button's unread count, asked for again every two minutes.
import { useEffect } from "react";
import { api } from "../api";

const FEEDBACK_MS = 120_000;

export function useUnreadFeedback(setUnread: (n: number) => void): void {
  useEffect(() => {
    const t = setInterval(() => {
      api.feedbackUnread().then(
        (n: unknown) => typeof n === "number" && setUnread(n),
        () => {},
      );
    }, FEEDBACK_MS);
    return () => clearInterval(t);
  }, [setUnread]);
}
