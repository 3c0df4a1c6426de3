// Retiring a record rather than deleting it: the column and value that mark it, and how the screens say so.
export interface RetireOptions {
  retire?: {
    column: string;
    value: string;
    label?: string;
    state?: string;
    undo?: string;
    back?: string;
    means?: string;
  };
}
