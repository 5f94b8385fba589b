// The only module that touches the page runtime the program's shell injects before our script
// runs. Every backend call and window operation of the page goes through here, so tests can
// install a fake runtime on window.tallyglass and exercise everything above it.
import type { MethodArgs, MethodName, MethodResult, Pull, PullColumns, SyncEvents } from './types'

export interface PageRuntime {
  /** Calls a bound method by qualified name; rejects with the plain error text, or with an Error
   * of that text whose `cause` is the failure's cause when the program names it. */
  call(name: string, args: unknown[]): Promise<unknown>
  /** Hears the program's events of one name until the returned function is called. */
  on(name: string, listener: (data: unknown) => void): () => void
  /** True in the program's window, whose files are chosen with the desktop's own dialogs. */
  fileDialogs?: boolean
  /**
   * What holds the page: the program's own frameless window (the page draws its window buttons),
   * an app window of the player's browser (its frame has them) or a browser tab. The program's
   * window when not said.
   */
  where?: PageHolder
  /** True once the program has turned the page's token away (an address from an earlier run). */
  refused?(): boolean
  window: {
    minimise(): void
    maximise(): void
    unmaximise(): void
    isMaximised(): Promise<boolean>
    /** In a browser, settles with whether the program ended. */
    quit(): void | Promise<boolean>
  }
}

export type PageHolder = 'window' | 'app' | 'tab'

declare global {
  interface Window {
    tallyglass?: PageRuntime
  }
}

const missingRuntime = 'page runtime is not available'

function runtime(): PageRuntime | undefined {
  return window.tallyglass
}

/**
 * Calls handler.App.<method> with its arguments; answers what the method answers (its shape is in
 * BoundMethods). Modules loaded on first use keep their calls beside them.
 */
export function call<M extends MethodName>(method: M, ...args: MethodArgs<M>): Promise<MethodResult<M>> {
  const rt = runtime()
  if (!rt) return Promise.reject(missingRuntime)
  return rt.call(`handler.App.${method}`, args) as Promise<MethodResult<M>>
}

/**
 * Hears one kind of the program's events until the returned function is called. Without a
 * runtime there are none to hear.
 */
export function onEvent<K extends keyof SyncEvents>(
  name: K,
  listener: (data: SyncEvents[K]) => void,
): () => void {
  const rt = runtime()
  if (!rt) return () => {}
  return rt.on(name, (data) => listener(data as SyncEvents[K]))
}

// The whole history of one pool type, for the records view, the pity charts and the overview.
/** The pulls of a ListPulls answer, as objects. */
export function pullsFromColumns(c: PullColumns): Pull[] {
  const pulls = new Array<Pull>(c.Rank.length)
  let id = 0
  let timestamp = 0
  for (let i = 0; i < pulls.length; i++) {
    id += c.Id[i]!
    timestamp += c.Timestamp[i]!
    pulls[i] = {
      Id: id,
      Timestamp: timestamp,
      ItemId: c.ItemId[i]!,
      Name: c.Names[c.Name[i]!]!,
      Rank: c.Rank[i]!,
      Pity: c.Pity[i]!,
      IsUp: null,
      Manual: false,
    }
  }
  for (const i of c.Up) pulls[i]!.IsUp = true
  for (const i of c.Lost) pulls[i]!.IsUp = false
  for (const i of c.Manual ?? []) pulls[i]!.Manual = true
  return pulls
}

/** Every pull of the user and pool type, newest first; null when there is none. */
export const ListPulls = (userId: number, poolType: number): Promise<Pull[] | null> =>
  call('ListPulls', userId, poolType).then((c) => (c === null ? null : pullsFromColumns(c)))

/** Whether files are chosen with the program's dialogs rather than the browser's. */
export const hasFileDialogs = () => runtime()?.fileDialogs === true

export const WindowMinimise = () => runtime()?.window.minimise()
export const WindowMaximise = () => runtime()?.window.maximise()
export const WindowUnmaximise = () => runtime()?.window.unmaximise()
export const WindowIsMaximised = (): Promise<boolean> =>
  runtime()?.window.isMaximised() ?? Promise.resolve(false)
/** Ends the program; in a browser, settles with whether it did. */
export const Quit = (): Promise<boolean> =>
  Promise.resolve(runtime()?.window.quit() ?? false).then((ended) => ended === true)

/** What holds the page (see PageRuntime.where). */
export const pageHolder = (): PageHolder => runtime()?.where ?? 'window'

/** Whether the program turned this page's token away. */
export const isRefused = () => runtime()?.refused?.() === true

/** The text of a rejected call: the runtime rejects with a plain string, or an Error. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  return String(reason)
}

/** What the program said caused a failed call. */
export type ErrorCause = 'unreachable' | 'refused' | 'other'

/** The cause of a rejected call, when the program named one it knows. */
export function errorCause(reason: unknown): ErrorCause | undefined {
  const cause = reason instanceof Error ? reason.cause : undefined
  return cause === 'unreachable' || cause === 'refused' || cause === 'other' ? cause : undefined
}
