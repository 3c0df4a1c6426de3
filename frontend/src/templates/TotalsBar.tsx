// The totals under a template table: the sales-tax choice of an invoice, then each total, the last as the grand total.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import { US_STATES } from "./states";
import "./templates.css";
import { chosenTax, typedTax, type TaxReq } from "./taxChoice";

export interface TemplateMeta {
  kind: string;
  tax_state: string | null;
  tax_rate: number;
  has_tax: boolean;
  totals: { label: string; value: string }[];
}

export function templateOf(t: DatasetInfo): TemplateMeta | null {
  const m = t.template as TemplateMeta | null | undefined;
  return m && Array.isArray(m.totals) ? m : null;
}

interface Props {
  table: DatasetInfo;
  applyInfo: (info: DatasetInfo) => void;
  say: (text: string) => void;
}

export function TotalsBar({ table, applyInfo, say }: Props): ReactElement | null {
  const meta = templateOf(table);
  const [typed, setTyped] = useState(String(meta?.tax_rate ?? 0));
  useEffect(() => setTyped(String(meta?.tax_rate ?? 0)), [meta?.tax_rate, table.id]);
  if (!meta) return null;
  const send = (req: TaxReq | null) => {
    if (!req) return;
    api.setInvoiceTax(req).then(
      (info: unknown) => applyInfo(info as DatasetInfo),
      (e: unknown) => say(errorText(e)),
    );
  };
  const typedDone = () => send(typedTax(table.id, typed, meta.tax_state, meta.tax_rate));
  const last = meta.totals.length - 1;
  return (
    <div className="tmpl-totals" data-table={table.id}>
      {meta.has_tax && (
        <span className="tmpl-tax">
          <span className="tmpl-tax-label">Sales tax</span>
          <select
            className="tmpl-state"
            value={meta.tax_state ?? ""}
            onChange={(e) => send(chosenTax(table.id, e.target.value))}
          >
            <option value="">Custom / none</option>
            {US_STATES.map((s) => (
              <option key={s.code} value={s.name}>{`${s.name} (${s.rate}%)`}</option>
            ))}
          </select>
          <input
            className="tmpl-rate"
            type="number"
            step={0.01}
            min={0}
            title="Type your own percent (local rates can be higher than the state base)"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onBlur={typedDone}
            onKeyDown={(e) => {
              if (e.key === "Enter") typedDone();
            }}
          />
          <span>%</span>
        </span>
      )}
      {meta.totals.map((t, i) => (
        <span key={t.label} className={i === last ? "tmpl-total tmpl-grand" : "tmpl-total"}>
          <span className="tmpl-total-label">{t.label}</span>
          <span className="tmpl-total-value">{t.value}</span>
        </span>
      ))}
    </div>
  );
}
