/**
 * Rules about pool types that the program's C++ side keeps too. The build reads this file
 * (tools/name-tables.mjs writes it into a C++ header beside the pool types' names), so a rule
 * written here holds on both sides. Plain data only: the build reads it without the page's
 * modules.
 */

/**
 * Pool types whose five-stars are won or lost against the featured item: the page's two extra
 * cards about featured five-stars, the program's "up" mark on a pull and the export's lost column.
 */
export const contestedPoolTypes: readonly number[] = [3, 4]
