// The component kit's pieces this page uses, with exactly the stylesheets they draw with.
// The kit's per-component style entries would also pull in the button-group and progress-bar
// styles (split dropdown buttons, notice progress bars), which this page never shows.
import 'element-plus/theme-chalk/base.css'
import 'element-plus/theme-chalk/el-popper.css'
import 'element-plus/theme-chalk/el-scrollbar.css'
import 'element-plus/theme-chalk/el-button.css'
import 'element-plus/theme-chalk/el-dropdown.css'
import 'element-plus/theme-chalk/el-notification.css'
import 'element-plus/theme-chalk/el-loading.css'
import 'element-plus/theme-chalk/el-tag.css'
import 'element-plus/theme-chalk/el-overlay.css'
import 'element-plus/theme-chalk/el-message-box.css'

export {
  ElButton,
  ElDropdown,
  ElDropdownItem,
  ElDropdownMenu,
  ElLoading,
  ElMessageBox,
  ElNotification,
  ElScrollbar,
  ElTag,
  ElTooltip,
} from 'element-plus'
