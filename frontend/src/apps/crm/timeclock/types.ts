// What the CRM's time-clock files share: a customer as Hourloom has it.

export interface ServiceCustomer {
  id: string;
  name?: string;
  contact?: { name?: string; email?: string; phone?: string };
  address?: { street?: string; city?: string; state?: string; zip?: string };
  sites?: { label?: string }[];
  active?: boolean;
  kelvra_ref?: string;
  sales?: { stage?: string; salesperson?: { person_ref?: string; name?: string }; came_from?: string };
}
