import { createApp } from 'vue'
import App from './App.vue'
import './styles/base.css'
import './styles/forms.css'
import './styles/tables.css'
import './styles/overlays.css'

createApp(App).mount('#app')
