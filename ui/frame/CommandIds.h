#pragma once
// The window's commands, numbered as the system numbers them, with their texts.
// Tests and the bars find each command's action by its number.
namespace ui {

enum CommandId : int {
    ID_CONNECT = 32871,             // "连接"
    ID_DISCONNECT = 32872,          // "断开"
    ID_APP_EXIT_CMD = 32853,        // "退出"
    ID_MANUAL_SEND = 32845,         // "手工发送"
    ID_CONFIGURE = 32846,           // "参数配置"
    ID_OPEN_TODAY_LOG = 32854,      // "日志"
    ID_HISTORY = 32855,             // "历史信息"
    ID_UPDATE_HUB_RES = 32916,      // "更新配置资源信息"
    ID_VIEW_HUB_RES = 32915,        // "查看配置资源信息"
    ID_MANUAL_COMPRESS = 32906,     // "手工压缩文件"
    ID_MANUAL_DECOMPRESS = 32907,   // "手工解压缩文件"
    ID_HUB_KEEP_FILE = 32929,       // "配置主站保留文件"
    ID_REDOWNLOAD = 32918,          // "重新下载主站文件"
    ID_DELETE_TODAY_DBS = 32914,    // "删除当天文件任务库"
    ID_APP_ABOUT = 57664,           // "关于(&A)..."
    ID_VIEW_STATUS_BAR = 59393,     // "状态栏"
    ID_VIEW_TOOLBAR = 59392,        // "工具栏"
    ID_VIEW_NAVBAR = 32803,         // "邮箱列表"
    ID_VIEW_LOGBAR = 32804,         // "日志窗口"
    ID_VIEW_LINKSTATEBAR = 32903,   // "连接状态窗口"
    ID_WINDOW_PLACEHOLDER = 32771,  // the "视窗" submenu's placeholder
    ID_TASK_RESTART = 32865,        // "重新开始(&R)"
    ID_TASK_STOP = 32874,           // "停止(&S)"
    ID_TASK_DELETE = 32901,         // "删除(&D)"
    ID_NEXT_PANE = 57680,           // F6: the focus to the next pane
    ID_PREV_PANE = 57681,           // Shift+F6: the focus to the previous pane
};

}  // namespace ui
