// The two states in which the page shows one message instead of itself (frame.ts sets them): the
// program has ended after Close in a browser, or it turned the page's token away. Kept apart, so
// that the notices can stay silent in both without depending on what sets them.
import { ref } from 'vue'

export const ended = ref(false)
export const refused = ref(false)
