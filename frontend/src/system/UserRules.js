// The page-side checks of the account dialogs, the same rules the back end applies.

export const USERNAME_PATTERN = /^[A-Za-z0-9]{4,20}$/

// Counted in characters, as typed; the back end counts bytes and has the last word.
export function passwordLengthOk(password) {
  const n = [...(password ?? '')].length
  return n >= 6 && n <= 20
}
