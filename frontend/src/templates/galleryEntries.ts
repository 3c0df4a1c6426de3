// The gallery's twelve entries: five spreadsheet templates the native side makes, then seven starters of linked tables.
import type { Cond } from "../base/table";
import type { TotalOp } from "../grid/totals";

export type Category = "Money" | "Work" | "People" | "Things";
export const CATEGORIES: readonly Category[] = ["Money", "Work", "People", "Things"];

export type StarterKind =
  "longtext" | "money" | "number" | "date" | "datetime" | "yesno" | "choice" | "files" | "email" | "phone" | "url";

export interface StarterColumn {
  name: string;
  kind?: StarterKind;
  options?: string[];
  colors?: Record<string, string>;
  /** The starter's own name of the table this column links to. */
  linkTo?: string;
}

export interface StarterView {
  name: string;
  conds?: Cond[];
  sort?: { column: string; dir: "asc" | "desc" };
  display?: { mode: "board"; stack: string } | { mode: "calendar"; date: string };
}

/** A day relative to the build: today plus n days as year-month-day; `at` adds hours and minutes. */
export type Day = (n: number, at?: string) => string;

export interface StarterTable {
  name: string;
  columns: StarterColumn[];
  rows: (d: Day) => string[][];
  views?: StarterView[];
  totals?: Record<string, TotalOp>;
}

interface EntryBase {
  id: string;
  name: string;
  cat: Category;
  icon: string;
  blurb: string;
  rowsNote: string;
}

export type GalleryEntry =
  | (EntryBase & { kind: string; preview: { table: string; columns: string[]; totals: string } })
  | (EntryBase & { tables: StarterTable[] });

export const isStarter = (e: GalleryEntry): e is EntryBase & { tables: StarterTable[] } => "tables" in e;

const GREEN = "#1a7f4b";
const AMBER = "#b45309";
const RED = "#b3261e";
const BLUE = "#2452c9";
const GREY = "#6b7280";

const not = (column: string, value: string): Cond => ({ column, op: "is_not", value });
const is = (column: string, value: string): Cond => ({ column, op: "is", value });
const choice = (name: string, options: string[], colors: Record<string, string> = {}): StarterColumn => ({
  name,
  kind: "choice",
  options,
  colors,
});
const typed = (name: string, kind: StarterKind): StarterColumn => ({ name, kind });
const link = (name: string, to: string): StarterColumn => ({ name, linkTo: to });
const board = (stack: string): StarterView => ({ name: "As a board", display: { mode: "board", stack } });
const calendar = (date: string): StarterView => ({ name: "On the calendar", display: { mode: "calendar", date } });

const template = (
  id: string,
  name: string,
  cat: Category,
  icon: string,
  blurb: string,
  columns: string,
  totals: string,
  rowsNote: string,
): GalleryEntry => ({
  id,
  name,
  cat,
  icon,
  blurb,
  rowsNote,
  kind: id,
  preview: { table: name, columns: columns.split(" · "), totals },
});

const PROJECTS: StarterTable[] = [
  {
    name: "People",
    columns: [
      { name: "Name" },
      typed("Email", "email"),
      choice("Role", ["Lead", "Engineer", "Designer", "Support"], { Lead: BLUE }),
    ],
    rows: () => [
      ["Maya Brooks", "maya@example.com", "Lead"],
      ["Tom Okafor", "tom@example.com", "Engineer"],
      ["Priya Shah", "priya@example.com", "Designer"],
    ],
  },
  {
    name: "Projects",
    columns: [
      { name: "Project" },
      choice("Status", ["Planned", "In flight", "Done", "On hold"], {
        "In flight": GREEN,
        Done: GREY,
        "On hold": AMBER,
      }),
      typed("Starts", "date"),
      typed("Due", "date"),
      link("Owner", "People"),
      typed("What it's for", "longtext"),
    ],
    rows: (d) => [
      ["Website relaunch", "In flight", d(-14), d(21), "Maya Brooks", "A quicker site with this year's prices on it."],
      ["Customer portal", "Planned", d(30), d(75), "Tom Okafor", "Customers see their own orders and invoices."],
    ],
    views: [{ name: "Still going", conds: [not("Status", "Done")] }],
  },
  {
    name: "Tasks",
    columns: [
      { name: "Task" },
      link("Project", "Projects"),
      link("Who", "People"),
      typed("Due", "date"),
      choice("Priority", ["Low", "Normal", "High"], { High: RED }),
      choice("Status", ["To do", "Doing", "Done"], { Doing: AMBER, Done: GREEN }),
      typed("Done", "yesno"),
    ],
    rows: (d) => [
      ["Write the new home page", "Website relaunch", "Priya Shah", d(-7), "High", "Done", "Yes"],
      ["Move the blog over", "Website relaunch", "Tom Okafor", d(3), "Normal", "Doing", "No"],
      ["Check every price", "Website relaunch", "Maya Brooks", d(10), "High", "To do", "No"],
      ["Point the address at the new site", "Website relaunch", "Tom Okafor", d(21), "Normal", "To do", "No"],
      ["Sketch the portal's screens", "Customer portal", "Priya Shah", d(5), "Normal", "Doing", "No"],
      ["Choose how customers sign in", "Customer portal", "Tom Okafor", d(14), "High", "To do", "No"],
      ["List what customers ask for most", "Customer portal", "Maya Brooks", d(25), "Low", "To do", "No"],
      ["Plan the first release", "Customer portal", "Maya Brooks", d(35), "Normal", "To do", "No"],
    ],
    views: [{ name: "Still open", conds: [not("Done", "Yes")], sort: { column: "Due", dir: "asc" } }, board("Status")],
  },
];

const BUGS: StarterTable[] = [
  {
    name: "Releases",
    columns: [{ name: "Version" }, typed("Ships", "date"), typed("Notes", "longtext")],
    rows: (d) => [
      ["1.4", d(-10), "Faster search and the new export."],
      ["1.5", d(20), "Fixes from 1.4 and the dark theme."],
    ],
  },
  {
    name: "Bugs",
    columns: [
      { name: "Summary" },
      choice("Severity", ["Cosmetic", "Annoying", "Serious", "Stops work"], { Serious: AMBER, "Stops work": RED }),
      choice("Status", ["New", "Looking", "Fixed", "Won't fix"], { Looking: AMBER, Fixed: GREEN, "Won't fix": GREY }),
      typed("Steps to see it", "longtext"),
      link("Release", "Releases"),
      typed("Reported", "date"),
    ],
    rows: (d) => [
      ["Export drops the last row", "Serious", "Fixed", "Export a table of 3 rows; the file has 2.", "1.4", d(-20)],
      ["Search box loses focus", "Annoying", "Looking", "Type fast into search after opening a tab.", "1.5", d(-8)],
      ["Saving freezes on big files", "Stops work", "New", "Open a 2 GB file, press Save.", "1.5", d(-3)],
      ["Button label cut off", "Cosmetic", "New", "Make the window narrow; look at Settings.", "1.5", d(-6)],
      ["Dates show in the wrong order", "Annoying", "Fixed", "Sort by date in a grouped view.", "1.4", d(-15)],
      ["Icon blurry on big screens", "Cosmetic", "Won't fix", "Use a 4K screen at 150%.", "", d(-30)],
      ["Crash when pasting a picture", "Serious", "Looking", "Copy an image, paste it into a cell.", "1.5", d(-1)],
    ],
    views: [{ name: "Needs attention", conds: [not("Status", "Fixed"), not("Severity", "Cosmetic")] }, board("Status")],
  },
];

const CONTENT: StarterTable[] = [
  {
    name: "Channels",
    columns: [{ name: "Channel" }, { name: "Where it goes" }, { name: "Who looks after it" }],
    rows: () => [
      ["Newsletter", "Everyone who signed up, once a month", "Sam"],
      ["Blog", "The website's news page", "Ada"],
      ["Social media", "Our pages on the usual sites", "Lee"],
    ],
  },
  {
    name: "Posts",
    columns: [
      { name: "Title" },
      link("Channel", "Channels"),
      typed("Publish on", "date"),
      choice("Status", ["Idea", "Writing", "Ready", "Out"], { Writing: AMBER, Ready: BLUE, Out: GREEN }),
      typed("Draft", "longtext"),
      typed("Artwork", "files"),
    ],
    rows: (d) => [
      ["Spring sale is on", "Social media", d(-6), "Out", "Everything in the shop, 20% off.", ""],
      ["What we learned this winter", "Blog", d(-2), "Out", "Three things that went better than planned.", ""],
      ["March newsletter", "Newsletter", d(2), "Ready", "News, dates and one good tip.", ""],
      ["Meet the team: Ada", "Blog", d(6), "Writing", "Ada on ten years of fixing things.", ""],
      ["Behind the scenes photo", "Social media", d(9), "Idea", "", ""],
      ["How to choose the right size", "Blog", d(14), "Writing", "A short guide with pictures.", ""],
      ["April newsletter", "Newsletter", d(23), "Idea", "", ""],
      ["Customer story", "Social media", d(27), "Idea", "", ""],
      ["Summer plans", "Blog", d(31), "Idea", "", ""],
    ],
    views: [
      calendar("Publish on"),
      { name: "Not out yet", conds: [not("Status", "Out")], sort: { column: "Publish on", dir: "asc" } },
    ],
  },
];

const HIRING: StarterTable[] = [
  {
    name: "Roles",
    columns: [
      { name: "Role" },
      choice("Team", ["Office", "Field", "Workshop"]),
      typed("Open since", "date"),
      typed("Still open", "yesno"),
    ],
    rows: (d) => [
      ["Office manager", "Office", d(-21), "Yes"],
      ["Service technician", "Field", d(-9), "Yes"],
    ],
  },
  {
    name: "Applicants",
    columns: [
      { name: "Name" },
      link("Role", "Roles"),
      choice("Stage", ["Applied", "Phone call", "Interview", "Offer", "No"], {
        Interview: BLUE,
        Offer: GREEN,
        No: GREY,
      }),
      typed("Applied on", "date"),
      typed("Phone", "phone"),
      typed("CV", "files"),
    ],
    rows: (d) => [
      ["Jordan Lee", "Office manager", "Interview", d(-18), "555-0101", ""],
      ["Casey Morgan", "Office manager", "Phone call", d(-12), "555-0102", ""],
      ["Riley Chen", "Office manager", "No", d(-15), "555-0103", ""],
      ["Avery Patel", "Service technician", "Offer", d(-8), "555-0104", ""],
      ["Quinn Walker", "Service technician", "Interview", d(-6), "555-0105", ""],
      ["Drew Santos", "Service technician", "Applied", d(-1), "555-0106", ""],
    ],
    views: [board("Stage")],
  },
  {
    name: "Interviews",
    columns: [
      link("Applicant", "Applicants"),
      typed("When", "datetime"),
      { name: "Who met them" },
      choice("Verdict", ["Yes", "Maybe", "No"], { Yes: GREEN, Maybe: AMBER, No: GREY }),
      typed("Notes", "longtext"),
    ],
    rows: (d) => [
      ["Jordan Lee", d(-4, "10:00"), "Maya", "Maybe", "Strong on planning; asked good questions."],
      ["Avery Patel", d(-3, "14:30"), "Tom", "Yes", "Has done this work for years."],
      ["Quinn Walker", d(2, "09:30"), "Tom", "", ""],
      ["Jordan Lee", d(5, "11:00"), "Maya and Sam", "", "Second talk, with the team."],
    ],
    views: [calendar("When")],
  },
];

const EVENTS: StarterTable[] = [
  {
    name: "Events",
    columns: [
      { name: "Event" },
      typed("Date", "date"),
      { name: "Venue" },
      typed("Budget", "money"),
      choice("Status", ["Planning", "Booked", "Done"], { Booked: BLUE, Done: GREY }),
    ],
    rows: (d) => [["Summer party", d(45), "The Boathouse", "4000.00", "Planning"]],
    views: [calendar("Date")],
  },
  {
    name: "Guests",
    columns: [
      { name: "Name" },
      link("Event", "Events"),
      typed("Coming", "yesno"),
      typed("Brings", "number"),
      { name: "Dietary needs" },
    ],
    rows: () => [
      ["Alex Kim", "Summer party", "Yes", "1", ""],
      ["Sam Rivera", "Summer party", "Yes", "2", "Vegetarian"],
      ["Jo Bennett", "Summer party", "No", "0", ""],
      ["Chris Adler", "Summer party", "Yes", "1", "No nuts"],
      ["Pat Nolan", "Summer party", "Yes", "3", ""],
      ["Morgan Hale", "Summer party", "", "0", ""],
      ["Robin Ortiz", "Summer party", "Yes", "1", "Vegan"],
      ["Taylor Wu", "Summer party", "No", "0", ""],
    ],
    views: [{ name: "Coming", conds: [is("Coming", "Yes")] }],
    totals: { Brings: "sum" },
  },
  {
    name: "Suppliers",
    columns: [
      { name: "Supplier" },
      choice("Brings", ["Food", "Drink", "Seating", "Sound", "Cover"]),
      link("Event", "Events"),
      typed("Cost", "money"),
      typed("Paid", "yesno"),
    ],
    rows: () => [
      ["Green Fork Catering", "Food", "Summer party", "1800.00", "No"],
      ["Harbour Drinks", "Drink", "Summer party", "650.00", "Yes"],
      ["Tent & Table Hire", "Cover", "Summer party", "900.00", "No"],
      ["Loud & Clear Sound", "Sound", "Summer party", "400.00", "Yes"],
    ],
    views: [{ name: "Still to pay", conds: [not("Paid", "Yes")] }],
    totals: { Cost: "sum" },
  },
];

const ASSETS: StarterTable[] = [
  {
    name: "Assets",
    columns: [
      { name: "Asset" },
      { name: "Serial number" },
      typed("Bought", "date"),
      typed("Cost", "money"),
      typed("Warranty ends", "date"),
      { name: "With whom" },
      choice("Condition", ["New", "Good", "Worn", "Out of service"], { Worn: AMBER, "Out of service": RED }),
      typed("Photo", "files"),
    ],
    rows: (d) => [
      ['Laptop 14"', "LT-40211", d(-400), "1299.00", d(-35), "Maya", "Worn", ""],
      ['Laptop 16"', "LT-58830", d(-120), "1899.00", d(610), "Tom", "Good", ""],
      ["Office printer", "PR-7741", d(-800), "349.00", d(-70), "Front office", "Worn", ""],
      ["Van", "VN-2020-118", d(-700), "28500.00", d(395), "Field team", "Good", ""],
      ["Drill set", "DR-0091", d(-30), "219.00", d(700), "Workshop", "New", ""],
      ["Projector", "PJ-3310", d(-1100), "540.00", d(-300), "Meeting room", "Out of service", ""],
    ],
    views: [{ name: "Warranty gone or going", sort: { column: "Warranty ends", dir: "asc" } }],
    totals: { Cost: "sum" },
  },
];

const MEETINGS: StarterTable[] = [
  {
    name: "Meetings",
    columns: [{ name: "Subject" }, typed("When", "datetime"), { name: "Who came" }, typed("Notes", "longtext")],
    rows: (d) => [
      ["Planning the spring", d(-7, "09:00"), "Maya, Tom, Priya", "Agreed the three things to finish first."],
      ["Supplier prices", d(-2, "14:00"), "Maya, Sam", "Prices go up next month; we order early."],
      ["Weekly catch-up", d(0, "10:30"), "Everyone", "Who is away, what is late."],
    ],
    views: [calendar("When")],
  },
  {
    name: "Actions",
    columns: [
      { name: "Action" },
      link("From meeting", "Meetings"),
      { name: "Who" },
      typed("Due", "date"),
      typed("Done", "yesno"),
    ],
    rows: (d) => [
      ["Send the spring plan round", "Planning the spring", "Maya", d(-5), "Yes"],
      ["Book the painters", "Planning the spring", "Tom", d(3), "No"],
      ["Order paper and ink", "Supplier prices", "Sam", d(1), "No"],
      ["Ask two more suppliers", "Supplier prices", "Maya", d(7), "No"],
      ["Share the holiday list", "Weekly catch-up", "Priya", d(2), "No"],
      ["Chase the late invoice", "Weekly catch-up", "Sam", d(4), "No"],
    ],
    views: [{ name: "Still owed", conds: [not("Done", "Yes")], sort: { column: "Due", dir: "asc" } }],
  },
];

const starter = (
  id: string,
  name: string,
  cat: Category,
  icon: string,
  blurb: string,
  rowsNote: string,
  tables: StarterTable[],
): GalleryEntry => ({
  id,
  name,
  cat,
  icon,
  blurb,
  rowsNote,
  tables,
});

export const GALLERY: readonly GalleryEntry[] = [
  template(
    "invoice",
    "Invoice",
    "Money",
    "invoice",
    "Line items that multiply out, with tax and a total underneath.",
    "Item · How many · Price each · Row cost (worked out)",
    "Totals row: subtotal, tax, total",
    "a few example lines",
  ),
  template(
    "budget",
    "Budget",
    "Money",
    "money",
    "Planned against actual, with what's left over.",
    "Category · Planned · Actual · Difference (worked out)",
    "Totals row: planned, actual, left over",
    "example categories",
  ),
  template(
    "expense",
    "Expense report",
    "Money",
    "scroll",
    "What you spent, what it was for, and what it adds up to.",
    "Date · Description · Category · Amount",
    "Totals row: total spent",
    "example expenses",
  ),
  template(
    "timesheet",
    "Timesheet",
    "People",
    "clock",
    "Hours against a rate, adding up to pay.",
    "Date · Task · Hours · Rate · Pay (worked out)",
    "Totals row: hours, pay",
    "example days",
  ),
  template(
    "inventory",
    "Inventory",
    "Things",
    "box",
    "What's on the shelf and what it's worth.",
    "Item · Quantity · Unit cost · Total value (worked out)",
    "Totals row: quantity, value",
    "example items",
  ),
  starter(
    "projects",
    "Project tracker",
    "Work",
    "layers",
    "Projects, the tasks under them, and who's on each.",
    "2 projects, 8 tasks and 3 people",
    PROJECTS,
  ),
  starter(
    "bugs",
    "Bug tracker",
    "Work",
    "shield",
    "What's broken, how badly, and which release fixes it.",
    "7 bugs across 2 releases",
    BUGS,
  ),
  starter(
    "content",
    "Content calendar",
    "Work",
    "message",
    "What goes out, where, and when.",
    "9 posts across 3 channels",
    CONTENT,
  ),
  starter(
    "hiring",
    "Applicant tracker",
    "People",
    "user",
    "Roles you're filling, who applied, and how the interviews went.",
    "2 roles, 6 applicants and 4 interviews",
    HIRING,
  ),
  starter(
    "events",
    "Event planner",
    "Work",
    "sparkle",
    "The day itself, who's coming, and who's supplying what.",
    "1 event, 8 guests and 4 suppliers",
    EVENTS,
  ),
  starter(
    "assets",
    "Asset register",
    "Things",
    "archive",
    "Kit you own, who has it, and when the warranty runs out.",
    "6 example assets",
    ASSETS,
  ),
  starter(
    "meetings",
    "Meeting notes",
    "People",
    "pencil",
    "What was decided, and what somebody now owes.",
    "3 meetings and 6 actions",
    MEETINGS,
  ),
];
