import { WindowIsMaximised, WindowMaximise, WindowUnmaximise } from './bridge'

/** Maximises the window, or restores it when it already is. */
export async function toggleMaximise() {
  if (await WindowIsMaximised()) WindowUnmaximise()
  else WindowMaximise()
}
