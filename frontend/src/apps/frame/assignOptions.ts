// Whose a record is: the column naming the one person it is assigned to.
export interface AssignOptions {
  assignee?: string;
}
