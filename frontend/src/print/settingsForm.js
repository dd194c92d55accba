// What a settings form takes: the owner's editable copy, which the fields write straight into;
// whether the user may change it; whether its save is running. It asks for "save".
export const SETTINGS_FORM_PROPS = {
  form: { type: Object, required: true },
  admin: { type: Boolean, default: false },
  saving: { type: Boolean, default: false },
}
