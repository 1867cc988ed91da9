// Numbered server messages and the Chinese texts of informational messages.
// The Chinese texts are GB18030 bytes; each is shown in a comment above it.
#include "wv/elog.h"

// {number, level, argument count, English format}, in stored order.
const elog_item_t elog_arr[ELOG_ARR_COUNT] = {
    {1, 2, 2, "wvserver %s is starting, version %s\n"},
    {2, 2, 2, "wvserver %s is ready, pid %d\n"},
    {5, 2, 2, "Shutdown of instance %s requested by %s\n"},
    {10, 3, 3, "Instance %s mode %s does not match control file mode %s\n"},
    {11, 4, 2, "Open database %s failed, code %d\n"},
    {13, 4, 3, "Load external cipher '%s' (id:%d) in file '%s' failed. Id has been used.\n"},
    {14, 4, 3, "Load external cipher '%s' (id:%d) in file '%s' failed. Name has been used.\n"},
    {15, 4, 4, "Load external cipher '%s' (id:%d) in file '%s' failed. Extend_size must be less than or equal to %d.\n"},
    {229, 4, 4, "OpenSSL: %s:%s\n"},
    {19, 2, 3, "Load external cipher '%s' (id:%d) in file '%s' succeeded.\n"},
    {20, 4, 2, "Load external cipher library '%s' failed: %s\n"},
    {21, 3, 1, "External cipher directory '%s' not found, no cipher loaded.\n"},
    {231, 2, 2, "Encryption of %s done with cipher %s\n"},
    {232, 4, 2, "Encryption of %s failed, code %d\n"},
    {234, 3, 1, "Cipher %s is weak and not recommended\n"},
    {22, 2, 2, "Checkpoint begin, rlog free space %lld, used space %lld\n"},
    {23, 2, 2, "Checkpoint end, %d pages flushed, used %d ms\n"},
    {24, 3, 2, "Checkpoint of %s waits for %d ms\n"},
    {25, 4, 1, "Checkpoint failed, code %d\n"},
    {26, 2, 2, "Redo log file %s switched to %s\n"},
    {27, 3, 2, "Redo log space left %lld bytes is below %d%%\n"},
    {28, 4, 4, "Redo log file %s write failed, offset %lld, length %u, code %d\n"},
    {29, 5, 2, "Redo log file %s is damaged at offset %lld\n"},
    {30, 2, 1, "Archive log %s created\n"},
    {31, 3, 2, "Archive destination %s is not available, code %d\n"},
    {32, 4, 3, "Archive log %s copy to %s failed, code %d\n"},
    {33, 2, 2, "Archive of %s to %s resumed\n"},
    {34, 3, 2, "Archive space of %s is low: %lld bytes left\n"},
    {35, 4, 3, "Archive log %s lost, sequence %lld to %lld\n"},
    {36, 2, 1, "Recovery begin, from lsn %llu\n"},
    {37, 2, 2, "Recovery end, to lsn %llu, %u records applied\n"},
    {38, 5, 2, "Recovery failed at lsn %llu, code %d\n"},
    {44, 3, 2, "Purge of %s waits for transaction %lld\n"},
    {46, 5, 2, "bdta coldata access row %d beyond size %d"},
    {47, 5, 0, "ini_set_para_value write file fail! out of space!\n"},
    {48, 4, 2, "Data file %s extend failed, code %d\n"},
    {49, 5, 2, "Data file %s page %u checksum error\n"},
    {50, 3, 5, "VTD recover offset:%llu len:%u, copy:%d read:%d, check %d err."},
    {51, 2, 2, "Control file %s backed up to %s\n"},
    {52, 2, 2, "Control file backup to %s succeeded, size %lld\n"},
    {53, 4, 3, "Control file %s backup to %s failed, code %d\n"},
    {54, 5, 2, "Control file %s cannot be read, code %d\n"},
    {55, 5, 0, "blob data format invalid"},
    {56, 4, 3, "Tablespace %s file %s open failed, code %d\n"},
    {57, 3, 2, "Tablespace %s is %d%% full\n"},
    {58, 4, 5, "%s failed! src_name: %s, dest_name: %s, err_code[%d]%s"},
    {59, 2, 2, "File %s renamed to %s\n"},
    {60, 2, 1, "File %s removed\n"},
    {61, 4, 2, "Remove file %s failed, code %d\n"},
    {62, 3, 2, "Temporary space used %lld MB, limit %lld MB\n"},
    {63, 2, 3, "Buffer pool %s resized from %u to %u pages\n"},
    {64, 3, 2, "Buffer pool %s has no free page, waited %d ms\n"},
    {65, 4, 2, "Buffer pool %s allocation of %u pages failed\n"},
    {66, 5, 3, "Page (%u, %u, %u) latch state invalid\n"},
    {67, 2, 3, "Session %lld connected from %s, user %s\n"},
    {68, 2, 2, "Session %lld disconnected, user %s\n"},
    {69, 3, 2, "Session %lld idle for %d seconds, closed\n"},
    {70, 4, 2, "Session %lld lost its connection, code %d\n"},
    {71, 3, 1, "Deadlock found, transaction %lld rolled back\n"},
    {72, 4, 2, "Lock wait of transaction %lld timed out after %d ms\n"},
    {73, 5, 2, "Transaction %lld state %d is invalid\n"},
    {75, 3, 2, "INI[%s] from mp can not found for %s!"},
    {76, 3, 3, "INI[%s] value %s is invalid, default %s used!"},
    {77, 3, 3, "INI[%s] is mismatch with mp for %s! mp_type:int, self_type:%s."},
    {78, 3, 3, "INI[%s] is mismatch with mp for %s! mp_type:string, self_type:%s."},
    {79, 3, 4, "INI[%s]'s value(%f) is out of range(%d - %d)"},
    {80, 4, 2, "Set ini[%s] failed, code %d."},
    {81, 5, 2, "Set ini[%s] with out of range value[%d]."},
    {82, 4, 2, "Set ini[%s] with unknown value[%s]."},
    {83, 5, 1, "Set ini[%s] with mismatch type."},
    {84, 2, 2, "INI[%s] reloaded from %s."},
    {85, 5, 3, "CHECK INI[%s] is mismatch with mp! mp_val:%d, self_val:%d."},
    {86, 5, 1, "CHECK INI[%s] with mismatch type."},
    {87, 2, 2, "INI file %s written, %d parameters."},
    {88, 4, 2, "INI file %s cannot be opened, code %d."},
    {89, 3, 1, "INI[%s] is deprecated and ignored."},
    {90, 2, 2, "INI file %s backed up to %s."},
    {91, 4, 2, "INI file %s has an invalid line %d."},
    {93, 2, 1, "MAL system started on port %d\n"},
    {94, 2, 3, "MAL link to %s (%s:%d) established\n"},
    {95, 4, 2, "MAL link to %s lost, code %d\n"},
    {96, 4, 2, "MAL send to %s failed, code %d\n"},
    {97, 4, 2, "MAL configuration file %s is invalid: %s\n"},
    {98, 5, 1, "MAL system start failed, code %d\n"},
    {202, 3, 2, "mal_name '%s' has port %d in use\n"},
    {203, 4, 2, "mal_name '%s' host %s cannot be resolved\n"},
    {100, 2, 2, "Connect to wvasmsvr(%s:%d) succeeded.\n"},
    {101, 4, 3, "Connect to wvasmsvr(%s:%d) failed with code %d, target wvasmsvr is nonlocal, please check if wcr path and wcr seqno configured right.\n"},
    {102, 4, 4, "Connect to wvasmsvr(%s:%d) failed, code:%d, desc:%s.\n"},
    {103, 2, 3, "INI parameter %s changed, the original value %d, new value %d\n"},
    {104, 3, 5, "page[%d, %d, %d] %s uses %dms"},
    {105, 4, 3, "VTD sys read disk %s at offset %llu failed, code %d."},
    {106, 4, 3, "VTD sys write disk %s at offset %llu failed, code %d."},
    {107, 2, 5, "VTD sys load disk %s with id %d. Group info updated: magic %x, version %u, copy num %d."},
    {108, 2, 2, "VTD sys load disk %s with id %d."},
    {109, 2, 1, "VTD sys find obsolete disk %s."},
    {110, 3, 2, "Error %d occurred when VTD sys load disk %s."},
    {111, 2, 2, "VTD sys add disk %s to group %s."},
    {112, 2, 2, "VTD sys drop disk %s from group %s."},
    {113, 4, 2, "VTD disk %s is offline, copy %d used."},
    {114, 4, 2, "VTD group %s has no online copy of extent %u."},
    {115, 5, 1, "VTD sys metadata of group %s is damaged."},
    {116, 2, 2, "WSC instance %s joined the cluster, seqno %d."},
    {117, 2, 2, "WSC instance %s left the cluster, seqno %d."},
    {118, 3, 2, "WSC instance %s heartbeat timeout %d s."},
    {119, 4, 2, "WSC instance %s failed, code %d."},
    {120, 5, 1, "WSC cluster state of %s is inconsistent with the voting disk."},
    {121, 2, 1, "WSC recovery of instance %s begin."},
    {122, 2, 2, "WSC recovery of instance %s end, used %d ms."},
    {123, 4, 2, "WSC recovery of instance %s failed, code %d."},
    {124, 3, 3, "WSC lock %s waits for instance %s for %d ms."},
    {125, 2, 2, "WSC reconfiguration %d begin, %d instances."},
    {126, 2, 1, "WSC reconfiguration %d end."},
    {127, 4, 2, "WSC reconfiguration %d failed, code %d."},
    {128, 2, 1, "Voting disk %s opened."},
    {129, 4, 2, "Voting disk %s read failed, code %d."},
    {130, 4, 2, "Voting disk %s write failed, code %d."},
    {131, 5, 0, "All voting disks are lost."},
    {132, 2, 1, "Shared storage %s mounted."},
    {133, 3, 2, "Shared storage %s response %d ms is slow."},
    {134, 4, 2, "Shared storage %s I/O error %d."},
    {135, 2, 3, "Instance %s changed mode from %s to %s.\n"},
    {136, 2, 3, "Instance %s changed status from %s to %s.\n"},
    {137, 3, 3, "Instance %s switch to %s refused: %s\n"},
    {138, 2, 2, "Standby %s applied lsn %llu\n"},
    {139, 3, 2, "Standby %s lags %lld bytes behind the primary\n"},
    {140, 2, 2, "The first local archive [%s]'s ARCH_HANG_FLAG %d is not 1, which may cause absence of archive log!\n"},
    {141, 2, 2, "Archive [%s] of type %s is valid\n"},
    {142, 4, 2, "Archive [%s] is not reachable, status %s\n"},
    {143, 4, 2, "Archive [%s] send failed, code %d\n"},
    {144, 2, 2, "Archive [%s] switched to status %s\n"},
    {145, 4, 2, "Realtime archive to %s failed, code %d\n"},
    {146, 5, 2, "Archive log sequence %lld missing on %s\n"},
    {147, 2, 2, "Watcher %s started for instance %s\n"},
    {148, 2, 2, "Watcher %s confirmed %s as primary\n"},
    {149, 3, 2, "Watcher %s lost instance %s\n"},
    {150, 4, 3, "Watcher %s takeover of %s failed, code %d\n"},
    {151, 2, 2, "[!!!WSC INFO!!!]%s%s"},
    {152, 2, 2, "[!!!WSC INFO!!!]node %d status %s"},
    {153, 3, 2, "[!!!WSC WARNING!!!]%s%s"},
    {154, 4, 2, "[!!!WSC ERROR!!!]%s%s"},
    {155, 2, 1, "Job %s started\n"},
    {156, 2, 2, "Job %s finished in %d s\n"},
    {157, 4, 2, "Job %s failed, code %d\n"},
    {158, 2, 1, "Statistics of %s collected\n"},
    {159, 2, 1, "Statistics of %s are stale\n"},
    {160, 2, 2, "Backup %s started to %s\n"},
    {161, 2, 2, "Backup %s finished, %lld bytes\n"},
    {162, 4, 2, "Backup %s failed, code %d\n"},
    {163, 2, 1, "Restore from %s started\n"},
    {164, 2, 1, "Restore from %s finished\n"},
    {165, 4, 2, "Restore from %s failed, code %d\n"},
    {166, 3, 1, "Backup set %s is incomplete\n"},
    {167, 5, 1, "Backup piece %s is damaged\n"},
    {168, 2, 1, "Audit file %s switched\n"},
    {169, 3, 1, "Audit file %s is full\n"},
    {170, 4, 2, "Audit write to %s failed, code %d\n"},
    {171, 5, 0, "Audit records cannot be written, the database stops\n"},
    {172, 2, 2, "Memory pool %s extended by %lld bytes\n"},
    {173, 3, 3, "Memory pool %s reached %lld bytes of %lld\n"},
    {174, 4, 2, "Memory pool %s allocation of %u bytes failed\n"},
    {175, 5, 2, "Memory block at %p damaged, magic %x\n"},
    {176, 2, 2, "Thread %s started, id %lld\n"},
    {177, 2, 2, "Thread %s exited, id %lld\n"},
    {178, 3, 2, "Thread %s blocked for %d s\n"},
    {179, 4, 2, "Thread %s create failed, code %d\n"},
    {180, 2, 2, "Listener on %s:%d started\n"},
    {181, 3, 3, "Listener on %s:%d refused connection from %s\n"},
    {182, 4, 3, "Listener on %s:%d failed, code %d\n"},
    {183, 2, 1, "SSL enabled with certificate %s\n"},
    {184, 3, 2, "SSL certificate %s expires in %d days\n"},
    {185, 4, 2, "SSL certificate %s load failed: %s\n"},
    {186, 2, 2, "Login of user %s from %s succeeded\n"},
    {187, 3, 3, "Login of user %s from %s failed %d times\n"},
    {188, 4, 1, "User %s locked after failed logins\n"},
    {189, 2, 1, "Password of user %s changed\n"},
    {190, 3, 2, "Password of user %s expires in %d days\n"},
    {191, 2, 2, "Table %s created in %s\n"},
    {192, 2, 1, "Table %s dropped\n"},
    {193, 2, 2, "Table %s has %lld rows in the recycle bin\n"},
    {194, 4, 2, "Index %s of table %s is invalid\n"},
    {195, 5, 2, "Index %s root page %u damaged\n"},
    {196, 2, 2, "Instance %s registered in %s\n"},
    {197, 2, 1, "self instance %s has been configured\n"},
    {198, 3, 2, "Instance %s is configured twice in %s\n"},
    {199, 4, 2, "Instance %s missing in %s\n"},
    {200, 2, 1, "MAL_INST_DW_PORT has been configured in self mal %s, but arch_flag = 0\n"},
    {201, 2, 8, "mal_name '%s' and mal_name '%s' have same ip and %s:%d in mal_name '%s' is same to port %d in mal_name '%s' in %s!\n"},
    {204, 2, 2, "Huge table %s loaded, %lld rows\n"},
    {205, 4, 2, "Huge table %s file %s is missing\n"},
    {206, 4, 2, "Huge table %s write failed, code %d\n"},
    {207, 2, 2, "Parallel query %lld uses %d workers\n"},
    {208, 2, 2, "Parallel query %lld reduced to %d workers\n"},
    {209, 4, 3, "Parallel query %lld worker %d failed, code %d\n"},
    {210, 2, 1, "Plan cache cleared, %d plans freed\n"},
    {211, 2, 1, "Plan cache is full, %d plans\n"},
    {212, 4, 3, "SQL %lld raised error %d: %s\n"},
    {213, 2, 2, "Long SQL %lld ran for %lld ms\n"},
    {214, 3, 2, "SQL %lld uses %lld MB of memory\n"},
    {215, 4, 1, "SQL %lld cancelled\n"},
    {216, 2, 2, "Service %s registered with %s\n"},
    {217, 3, 2, "Service %s not registered: %s\n"},
    {218, 4, 2, "Service %s stop failed, code %d\n"},
    {219, 2, 2, "Timer %s set to %d s\n"},
    {220, 3, 1, "System time moved back %lld ms\n"},
    {221, 4, 2, "Clock source %s unusable, code %d\n"},
    {222, 2, 2, "Dump of %s written to %s\n"},
    {223, 3, 2, "Dump of %s truncated at %u bytes\n"},
    {224, 4, 2, "Dump of %s failed, code %d\n"},
    {225, 2, 1, "Trace %s enabled\n"},
    {226, 2, 1, "Trace %s disabled\n"},
    {227, 4, 1, "Trace file %s cannot be opened\n"},
    {228, 3, 1, "OpenSSL warning: %s\n"},
    {237, 2, 2, "Log of instance %s moved to %s\n"},
    {238, 2, 2, "Space of %s reclaimed, %lld bytes\n"},
    {239, 2, 1, "Space of %s cannot be reclaimed now\n"},
    {240, 4, 2, "Space of %s reclaim failed, code %d\n"},
    {241, 5, 2, "Space map of %s damaged at page %u\n"},
    {263, 3, 2, "Instance %s uses %d%% of CPU\n"},
    {594, 4, 2, "Flashback of %s failed, code %d\n"},
    {595, 2, 2, "Flashback of %s to lsn %llu done\n"},
};

// Rows by position: {number, argument count, Simplified, Traditional}; the
// buffers and the texts in use are filled by elog_info_arr_init.
elog_info_item_t elog_info_arr[ELOG_INFO_ARR_COUNT] = {
    // INI参数%s已修改，原值%d，新值%d\n
    {0, 3, "INI\xb2\xce\xca\xfd%s\xd2\xd1\xd0\xde\xb8\xc4\xa3\xac\xd4\xad\xd6\xb5%d\xa3\xac\xd0\xc2\xd6\xb5%d\n",
     "INI\x85\xa2\x94\xb5%s\xd2\xd1\xd0\xde\xb8\xc4\xa3\xac\xd4\xad\xd6\xb5%d\xa3\xac\xd0\xc2\xd6\xb5%d\n", {}, {}, {}, nullptr, nullptr},
    // 版本信息：升级\n
    {1, 0, "\xb0\xe6\xb1\xbe\xd0\xc5\xcf\xa2\xa3\xba\xc9\xfd\xbc\xb6\n",
     "\xb0\xe6\xb1\xbe\xd0\xc5\xcf\xa2\xa3\xba\xc9\xfd\xbc\x89\n", {}, {}, {}, nullptr, nullptr},
    // 创建并增加信号量，键值%d，标识%d，值%d\n
    {2, 3, "\xb4\xb4\xbd\xa8\xb2\xa2\xd4\xf6\xbc\xd3\xd0\xc5\xba\xc5\xc1\xbf\xa3\xac\xbc\xfc\xd6\xb5%d\xa3\xac\xb1\xea\xca\xb6%d\xa3\xac\xd6\xb5%d\n",
     "\x84\x93\xbd\xa8\x81K\xd4\xf6\xbc\xd3\xd0\xc5\xcc\x96\xc1\xbf\xa3\xac\xe6I\xd6\xb5%d\xa3\xac\x98\xcb\xd7R%d\xa3\xac\xd6\xb5%d\n", {}, {}, {}, nullptr, nullptr},
    // 服务器启动，版本%s，构建%s\n
    {3, 2, "\xb7\xfe\xce\xf1\xc6\xf7\xc6\xf4\xb6\xaf\xa3\xac\xb0\xe6\xb1\xbe%s\xa3\xac\xb9\xb9\xbd\xa8%s\n",
     "\xb7\xfe\x84\xd5\xc6\xf7\x86\xa2\x84\xd3\xa3\xac\xb0\xe6\xb1\xbe%s\xa3\xac\x98\x8b\xbd\xa8%s\n", {}, {}, {}, nullptr, nullptr},
    // 服务器启动成功，版本%s，构建%s\n
    {4, 2, "\xb7\xfe\xce\xf1\xc6\xf7\xc6\xf4\xb6\xaf\xb3\xc9\xb9\xa6\xa3\xac\xb0\xe6\xb1\xbe%s\xa3\xac\xb9\xb9\xbd\xa8%s\n",
     "\xb7\xfe\x84\xd5\xc6\xf7\x86\xa2\x84\xd3\xb3\xc9\xb9\xa6\xa3\xac\xb0\xe6\xb1\xbe%s\xa3\xac\x98\x8b\xbd\xa8%s\n", {}, {}, {}, nullptr, nullptr},
    // 数据库%s已打开\n
    {5, 1, "\xca\xfd\xbe\xdd\xbf\xe2%s\xd2\xd1\xb4\xf2\xbf\xaa\n",
     "\x94\xb5\x93\xfe\x8e\xec%s\xd2\xd1\xb4\xf2\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // 数据库%s已关闭\n
    {6, 1, "\xca\xfd\xbe\xdd\xbf\xe2%s\xd2\xd1\xb9\xd8\xb1\xd5\n",
     "\x94\xb5\x93\xfe\x8e\xec%s\xd2\xd1\xeaP\xe9]\n", {}, {}, {}, nullptr, nullptr},
    // 实例%s状态由%s切换为%s\n
    {7, 3, "\xca\xb5\xc0\xfd%s\xd7\xb4\xcc\xac\xd3\xc9%s\xc7\xd0\xbb\xbb\xce\xaa%s\n",
     "\x8c\x8d\xc0\xfd%s\xa0\xee\x91""B\xd3\xc9%s\xc7\xd0\x93Q\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 实例%s模式由%s切换为%s\n
    {8, 3, "\xca\xb5\xc0\xfd%s\xc4\xa3\xca\xbd\xd3\xc9%s\xc7\xd0\xbb\xbb\xce\xaa%s\n",
     "\x8c\x8d\xc0\xfd%s\xc4\xa3\xca\xbd\xd3\xc9%s\xc7\xd0\x93Q\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 开始系统初始化\n
    {9, 0, "\xbf\xaa\xca\xbc\xcf\xb5\xcd\xb3\xb3\xf5\xca\xbc\xbb\xaf\n",
     "\xe9_\xca\xbc\xcf\xb5\xbdy\xb3\xf5\xca\xbc\xbb\xaf\n", {}, {}, {}, nullptr, nullptr},
    // 系统初始化完成，耗时%d毫秒\n
    {10, 1, "\xcf\xb5\xcd\xb3\xb3\xf5\xca\xbc\xbb\xaf\xcd\xea\xb3\xc9\xa3\xac\xba\xc4\xca\xb1%d\xba\xc1\xc3\xeb\n",
     "\xcf\xb5\xbdy\xb3\xf5\xca\xbc\xbb\xaf\xcd\xea\xb3\xc9\xa3\xac\xba\xc4\x95r%d\xba\xc1\xc3\xeb\n", {}, {}, {}, nullptr, nullptr},
    // 开始加载数据字典\n
    {11, 0, "\xbf\xaa\xca\xbc\xbc\xd3\xd4\xd8\xca\xfd\xbe\xdd\xd7\xd6\xb5\xe4\n",
     "\xe9_\xca\xbc\xbc\xd3\xdd""d\x94\xb5\x93\xfe\xd7\xd6\xb5\xe4\n", {}, {}, {}, nullptr, nullptr},
    // 数据字典加载完成\n
    {12, 0, "\xca\xfd\xbe\xdd\xd7\xd6\xb5\xe4\xbc\xd3\xd4\xd8\xcd\xea\xb3\xc9\n",
     "\x94\xb5\x93\xfe\xd7\xd6\xb5\xe4\xbc\xd3\xdd""d\xcd\xea\xb3\xc9\n", {}, {}, {}, nullptr, nullptr},
    // 开始恢复，起始LSN为%lld\n
    {13, 1, "\xbf\xaa\xca\xbc\xbb\xd6\xb8\xb4\xa3\xac\xc6\xf0\xca\xbcLSN\xce\xaa%lld\n",
     "\xe9_\xca\xbc\xbb\xd6\x8f\xcd\xa3\xac\xc6\xf0\xca\xbcLSN\x9e\xe9%lld\n", {}, {}, {}, nullptr, nullptr},
    // 恢复完成，结束LSN为%lld，共应用%d条记录\n
    {14, 2, "\xbb\xd6\xb8\xb4\xcd\xea\xb3\xc9\xa3\xac\xbd\xe1\xca\xf8LSN\xce\xaa%lld\xa3\xac\xb9\xb2\xd3\xa6\xd3\xc3%d\xcc\xf5\xbc\xc7\xc2\xbc\n",
     "\xbb\xd6\x8f\xcd\xcd\xea\xb3\xc9\xa3\xac\xbdY\xca\xf8LSN\x9e\xe9%lld\xa3\xac\xb9\xb2\x91\xaa\xd3\xc3%d\x97l\xd3\x9b\xe4\x9b\n", {}, {}, {}, nullptr, nullptr},
    // 开始回滚未提交的事务\n
    {15, 0, "\xbf\xaa\xca\xbc\xbb\xd8\xb9\xf6\xce\xb4\xcc\xe1\xbd\xbb\xb5\xc4\xca\xc2\xce\xf1\n",
     "\xe9_\xca\xbc\xbb\xd8\x9dL\xce\xb4\xcc\xe1\xbd\xbb\xb5\xc4\xca\xc2\x84\xd5\n", {}, {}, {}, nullptr, nullptr},
    // 未提交的事务回滚完成，共%d个\n
    {16, 1, "\xce\xb4\xcc\xe1\xbd\xbb\xb5\xc4\xca\xc2\xce\xf1\xbb\xd8\xb9\xf6\xcd\xea\xb3\xc9\xa3\xac\xb9\xb2%d\xb8\xf6\n",
     "\xce\xb4\xcc\xe1\xbd\xbb\xb5\xc4\xca\xc2\x84\xd5\xbb\xd8\x9dL\xcd\xea\xb3\xc9\xa3\xac\xb9\xb2%d\x82\x80\n", {}, {}, {}, nullptr, nullptr},
    // 检查点开始\n
    {17, 0, "\xbc\xec\xb2\xe9\xb5\xe3\xbf\xaa\xca\xbc\n",
     "\x99z\xb2\xe9\xfc""c\xe9_\xca\xbc\n", {}, {}, {}, nullptr, nullptr},
    // 检查点完成，刷新%d个页\n
    {18, 1, "\xbc\xec\xb2\xe9\xb5\xe3\xcd\xea\xb3\xc9\xa3\xac\xcb\xa2\xd0\xc2%d\xb8\xf6\xd2\xb3\n",
     "\x99z\xb2\xe9\xfc""c\xcd\xea\xb3\xc9\xa3\xac\xcb\xa2\xd0\xc2%d\x82\x80\xed\x93\n", {}, {}, {}, nullptr, nullptr},
    // 重做日志文件%s切换到%s\n
    {19, 2, "\xd6\xd8\xd7\xf6\xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe%s\xc7\xd0\xbb\xbb\xb5\xbd%s\n",
     "\xd6\xd8\xd7\xf6\xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe%s\xc7\xd0\x93Q\xb5\xbd%s\n", {}, {}, {}, nullptr, nullptr},
    // 归档日志%s已生成\n
    {20, 1, "\xb9\xe9\xb5\xb5\xc8\xd5\xd6\xbe%s\xd2\xd1\xc9\xfa\xb3\xc9\n",
     "\x9aw\x99n\xc8\xd5\xd6\xbe%s\xd2\xd1\xc9\xfa\xb3\xc9\n", {}, {}, {}, nullptr, nullptr},
    // 归档目标%s恢复正常\n
    {21, 1, "\xb9\xe9\xb5\xb5\xc4\xbf\xb1\xea%s\xbb\xd6\xb8\xb4\xd5\xfd\xb3\xa3\n",
     "\x9aw\x99n\xc4\xbf\x98\xcb%s\xbb\xd6\x8f\xcd\xd5\xfd\xb3\xa3\n", {}, {}, {}, nullptr, nullptr},
    // 归档线程启动\n
    {22, 0, "\xb9\xe9\xb5\xb5\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\n",
     "\x9aw\x99n\xbe\x80\xb3\xcc\x86\xa2\x84\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 归档线程退出\n
    {23, 0, "\xb9\xe9\xb5\xb5\xcf\xdf\xb3\xcc\xcd\xcb\xb3\xf6\n",
     "\x9aw\x99n\xbe\x80\xb3\xcc\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 添加数据文件%s，大小%d MB\n
    {24, 2, "\xcc\xed\xbc\xd3\xca\xfd\xbe\xdd\xce\xc4\xbc\xfe%s\xa3\xac\xb4\xf3\xd0\xa1%d MB\n",
     "\xcc\xed\xbc\xd3\x94\xb5\x93\xfe\xce\xc4\xbc\xfe%s\xa3\xac\xb4\xf3\xd0\xa1%d MB\n", {}, {}, {}, nullptr, nullptr},
    // 数据文件%s扩展到%d MB\n
    {25, 2, "\xca\xfd\xbe\xdd\xce\xc4\xbc\xfe%s\xc0\xa9\xd5\xb9\xb5\xbd%d MB\n",
     "\x94\xb5\x93\xfe\xce\xc4\xbc\xfe%s\x94U\xd5\xb9\xb5\xbd%d MB\n", {}, {}, {}, nullptr, nullptr},
    // 创建表空间%s\n
    {26, 1, "\xb4\xb4\xbd\xa8\xb1\xed\xbf\xd5\xbc\xe4%s\n",
     "\x84\x93\xbd\xa8\xb1\xed\xbf\xd5\xe9g%s\n", {}, {}, {}, nullptr, nullptr},
    // 删除表空间%s\n
    {27, 1, "\xc9\xbe\xb3\xfd\xb1\xed\xbf\xd5\xbc\xe4%s\n",
     "\x84h\xb3\xfd\xb1\xed\xbf\xd5\xe9g%s\n", {}, {}, {}, nullptr, nullptr},
    // 表空间%s状态修改为%s\n
    {28, 2, "\xb1\xed\xbf\xd5\xbc\xe4%s\xd7\xb4\xcc\xac\xd0\xde\xb8\xc4\xce\xaa%s\n",
     "\xb1\xed\xbf\xd5\xe9g%s\xa0\xee\x91""B\xd0\xde\xb8\xc4\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 缓冲池%s大小调整为%d页\n
    {29, 2, "\xbb\xba\xb3\xe5\xb3\xd8%s\xb4\xf3\xd0\xa1\xb5\xf7\xd5\xfb\xce\xaa%d\xd2\xb3\n",
     "\xbe\x8f\xd0n\xb3\xd8%s\xb4\xf3\xd0\xa1\xd5{\xd5\xfb\x9e\xe9%d\xed\x93\n", {}, {}, {}, nullptr, nullptr},
    // 内存池%s扩展%lld字节\n
    {30, 2, "\xc4\xda\xb4\xe6\xb3\xd8%s\xc0\xa9\xd5\xb9%lld\xd7\xd6\xbd\xda\n",
     "\x83\xc8\xb4\xe6\xb3\xd8%s\x94U\xd5\xb9%lld\xd7\xd6\xb9\x9d\n", {}, {}, {}, nullptr, nullptr},
    // 监听端口%d\n
    {31, 1, "\xbc\xe0\xcc\xfd\xb6\xcb\xbf\xda%d\n",
     "\xb1O\xc2\xa0\xb6\xcb\xbf\xda%d\n", {}, {}, {}, nullptr, nullptr},
    // 监听线程启动\n
    {32, 0, "\xbc\xe0\xcc\xfd\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\n",
     "\xb1O\xc2\xa0\xbe\x80\xb3\xcc\x86\xa2\x84\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 监听线程退出\n
    {33, 0, "\xbc\xe0\xcc\xfd\xcf\xdf\xb3\xcc\xcd\xcb\xb3\xf6\n",
     "\xb1O\xc2\xa0\xbe\x80\xb3\xcc\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 会话%lld已连接，来自%s，用户%s\n
    {34, 3, "\xbb\xe1\xbb\xb0%lld\xd2\xd1\xc1\xac\xbd\xd3\xa3\xac\xc0\xb4\xd7\xd4%s\xa3\xac\xd3\xc3\xbb\xa7%s\n",
     "\x95\xfe\xd4\x92%lld\xd2\xd1\xdf""B\xbd\xd3\xa3\xac\x81\xed\xd7\xd4%s\xa3\xac\xd3\xc3\x91\xf4%s\n", {}, {}, {}, nullptr, nullptr},
    // 会话%lld已断开\n
    {35, 1, "\xbb\xe1\xbb\xb0%lld\xd2\xd1\xb6\xcf\xbf\xaa\n",
     "\x95\xfe\xd4\x92%lld\xd2\xd1\x94\xe0\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // 用户%s登录成功\n
    {36, 1, "\xd3\xc3\xbb\xa7%s\xb5\xc7\xc2\xbc\xb3\xc9\xb9\xa6\n",
     "\xd3\xc3\x91\xf4%s\xb5\xc7\xe4\x9b\xb3\xc9\xb9\xa6\n", {}, {}, {}, nullptr, nullptr},
    // 用户%s已退出\n
    {37, 1, "\xd3\xc3\xbb\xa7%s\xd2\xd1\xcd\xcb\xb3\xf6\n",
     "\xd3\xc3\x91\xf4%s\xd2\xd1\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 工作线程启动，共%d个\n
    {38, 1, "\xb9\xa4\xd7\xf7\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\xa3\xac\xb9\xb2%d\xb8\xf6\n",
     "\xb9\xa4\xd7\xf7\xbe\x80\xb3\xcc\x86\xa2\x84\xd3\xa3\xac\xb9\xb2%d\x82\x80\n", {}, {}, {}, nullptr, nullptr},
    // 工作线程退出，共%d个\n
    {39, 1, "\xb9\xa4\xd7\xf7\xcf\xdf\xb3\xcc\xcd\xcb\xb3\xf6\xa3\xac\xb9\xb2%d\xb8\xf6\n",
     "\xb9\xa4\xd7\xf7\xbe\x80\xb3\xcc\xcd\xcb\xb3\xf6\xa3\xac\xb9\xb2%d\x82\x80\n", {}, {}, {}, nullptr, nullptr},
    // IO线程启动，共%d个\n
    {40, 1, "IO\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\xa3\xac\xb9\xb2%d\xb8\xf6\n",
     "IO\xbe\x80\xb3\xcc\x86\xa2\x84\xd3\xa3\xac\xb9\xb2%d\x82\x80\n", {}, {}, {}, nullptr, nullptr},
    // IO线程退出\n
    {41, 0, "IO\xcf\xdf\xb3\xcc\xcd\xcb\xb3\xf6\n",
     "IO\xbe\x80\xb3\xcc\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 任务%s开始执行\n
    {42, 1, "\xc8\xce\xce\xf1%s\xbf\xaa\xca\xbc\xd6\xb4\xd0\xd0\n",
     "\xc8\xce\x84\xd5%s\xe9_\xca\xbc\x88\xcc\xd0\xd0\n", {}, {}, {}, nullptr, nullptr},
    // 任务%s执行完成，耗时%d秒\n
    {43, 2, "\xc8\xce\xce\xf1%s\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9\xa3\xac\xba\xc4\xca\xb1%d\xc3\xeb\n",
     "\xc8\xce\x84\xd5%s\x88\xcc\xd0\xd0\xcd\xea\xb3\xc9\xa3\xac\xba\xc4\x95r%d\xc3\xeb\n", {}, {}, {}, nullptr, nullptr},
    // 统计信息收集完成：%s\n
    {44, 1, "\xcd\xb3\xbc\xc6\xd0\xc5\xcf\xa2\xca\xd5\xbc\xaf\xcd\xea\xb3\xc9\xa3\xba%s\n",
     "\xbdy\xd3\x8b\xd0\xc5\xcf\xa2\xca\xd5\xbc\xaf\xcd\xea\xb3\xc9\xa3\xba%s\n", {}, {}, {}, nullptr, nullptr},
    // 开始备份到%s\n
    {45, 1, "\xbf\xaa\xca\xbc\xb1\xb8\xb7\xdd\xb5\xbd%s\n",
     "\xe9_\xca\xbc\x82\xe4\xb7\xdd\xb5\xbd%s\n", {}, {}, {}, nullptr, nullptr},
    // 备份完成，备份集%s\n
    {46, 1, "\xb1\xb8\xb7\xdd\xcd\xea\xb3\xc9\xa3\xac\xb1\xb8\xb7\xdd\xbc\xaf%s\n",
     "\x82\xe4\xb7\xdd\xcd\xea\xb3\xc9\xa3\xac\x82\xe4\xb7\xdd\xbc\xaf%s\n", {}, {}, {}, nullptr, nullptr},
    // 开始还原，备份集%s\n
    {47, 1, "\xbf\xaa\xca\xbc\xbb\xb9\xd4\xad\xa3\xac\xb1\xb8\xb7\xdd\xbc\xaf%s\n",
     "\xe9_\xca\xbc\xdf\x80\xd4\xad\xa3\xac\x82\xe4\xb7\xdd\xbc\xaf%s\n", {}, {}, {}, nullptr, nullptr},
    // 还原完成\n
    {48, 0, "\xbb\xb9\xd4\xad\xcd\xea\xb3\xc9\n",
     "\xdf\x80\xd4\xad\xcd\xea\xb3\xc9\n", {}, {}, {}, nullptr, nullptr},
    // 审计文件切换为%s\n
    {49, 1, "\xc9\xf3\xbc\xc6\xce\xc4\xbc\xfe\xc7\xd0\xbb\xbb\xce\xaa%s\n",
     "\x8c\x8f\xd3\x8b\xce\xc4\xbc\xfe\xc7\xd0\x93Q\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 控制文件%s已打开\n
    {50, 1, "\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xd2\xd1\xb4\xf2\xbf\xaa\n",
     "\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xd2\xd1\xb4\xf2\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // 备份控制文件%s到文件%s\n
    {51, 2, "\xb1\xb8\xb7\xdd\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xb5\xbd\xce\xc4\xbc\xfe%s\n",
     "\x82\xe4\xb7\xdd\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xb5\xbd\xce\xc4\xbc\xfe%s\n", {}, {}, {}, nullptr, nullptr},
    // 备份控制文件%s到文件%s成功\n
    {52, 2, "\xb1\xb8\xb7\xdd\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xb5\xbd\xce\xc4\xbc\xfe%s\xb3\xc9\xb9\xa6\n",
     "\x82\xe4\xb7\xdd\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xb5\xbd\xce\xc4\xbc\xfe%s\xb3\xc9\xb9\xa6\n", {}, {}, {}, nullptr, nullptr},
    // 控制文件%s已更新\n
    {53, 1, "\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xd2\xd1\xb8\xfc\xd0\xc2\n",
     "\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe%s\xd2\xd1\xb8\xfc\xd0\xc2\n", {}, {}, {}, nullptr, nullptr},
    // 主库%s已连接\n
    {54, 1, "\xd6\xf7\xbf\xe2%s\xd2\xd1\xc1\xac\xbd\xd3\n",
     "\xd6\xf7\x8e\xec%s\xd2\xd1\xdf""B\xbd\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 备库%s已连接\n
    {55, 1, "\xb1\xb8\xbf\xe2%s\xd2\xd1\xc1\xac\xbd\xd3\n",
     "\x82\xe4\x8e\xec%s\xd2\xd1\xdf""B\xbd\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 备库%s已断开\n
    {56, 1, "\xb1\xb8\xbf\xe2%s\xd2\xd1\xb6\xcf\xbf\xaa\n",
     "\x82\xe4\x8e\xec%s\xd2\xd1\x94\xe0\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // 备库%s已同步到LSN %lld\n
    {57, 2, "\xb1\xb8\xbf\xe2%s\xd2\xd1\xcd\xac\xb2\xbd\xb5\xbdLSN %lld\n",
     "\x82\xe4\x8e\xec%s\xd2\xd1\xcd\xac\xb2\xbd\xb5\xbdLSN %lld\n", {}, {}, {}, nullptr, nullptr},
    // 守护进程%s启动\n
    {58, 1, "\xca\xd8\xbb\xa4\xbd\xf8\xb3\xcc%s\xc6\xf4\xb6\xaf\n",
     "\xca\xd8\xd7o\xdfM\xb3\xcc%s\x86\xa2\x84\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 守护进程%s确认%s为主库\n
    {59, 2, "\xca\xd8\xbb\xa4\xbd\xf8\xb3\xcc%s\xc8\xb7\xc8\xcf%s\xce\xaa\xd6\xf7\xbf\xe2\n",
     "\xca\xd8\xd7o\xdfM\xb3\xcc%s\xb4_\xd5J%s\x9e\xe9\xd6\xf7\x8e\xec\n", {}, {}, {}, nullptr, nullptr},
    // 实时归档%s的状态为%s\n
    {60, 2, "\xca\xb5\xca\xb1\xb9\xe9\xb5\xb5%s\xb5\xc4\xd7\xb4\xcc\xac\xce\xaa%s\n",
     "\x8c\x8d\x95r\x9aw\x99n%s\xb5\xc4\xa0\xee\x91""B\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 异步归档%s的状态为%s\n
    {61, 2, "\xd2\xec\xb2\xbd\xb9\xe9\xb5\xb5%s\xb5\xc4\xd7\xb4\xcc\xac\xce\xaa%s\n",
     "\xae\x90\xb2\xbd\x9aw\x99n%s\xb5\xc4\xa0\xee\x91""B\x9e\xe9%s\n", {}, {}, {}, nullptr, nullptr},
    // 集群实例%s加入，序号%d\n
    {62, 2, "\xbc\xaf\xc8\xba\xca\xb5\xc0\xfd%s\xbc\xd3\xc8\xeb\xa3\xac\xd0\xf2\xba\xc5%d\n",
     "\xbc\xaf\xc8\xba\x8c\x8d\xc0\xfd%s\xbc\xd3\xc8\xeb\xa3\xac\xd0\xf2\xcc\x96%d\n", {}, {}, {}, nullptr, nullptr},
    // 集群实例%s退出，序号%d\n
    {63, 2, "\xbc\xaf\xc8\xba\xca\xb5\xc0\xfd%s\xcd\xcb\xb3\xf6\xa3\xac\xd0\xf2\xba\xc5%d\n",
     "\xbc\xaf\xc8\xba\x8c\x8d\xc0\xfd%s\xcd\xcb\xb3\xf6\xa3\xac\xd0\xf2\xcc\x96%d\n", {}, {}, {}, nullptr, nullptr},
    // 集群重组%d开始\n
    {64, 1, "\xbc\xaf\xc8\xba\xd6\xd8\xd7\xe9%d\xbf\xaa\xca\xbc\n",
     "\xbc\xaf\xc8\xba\xd6\xd8\xbdM%d\xe9_\xca\xbc\n", {}, {}, {}, nullptr, nullptr},
    // 集群重组%d完成\n
    {65, 1, "\xbc\xaf\xc8\xba\xd6\xd8\xd7\xe9%d\xcd\xea\xb3\xc9\n",
     "\xbc\xaf\xc8\xba\xd6\xd8\xbdM%d\xcd\xea\xb3\xc9\n", {}, {}, {}, nullptr, nullptr},
    // 实例%s故障恢复开始\n
    {66, 1, "\xca\xb5\xc0\xfd%s\xb9\xca\xd5\xcf\xbb\xd6\xb8\xb4\xbf\xaa\xca\xbc\n",
     "\x8c\x8d\xc0\xfd%s\xb9\xca\xd5\xcf\xbb\xd6\x8f\xcd\xe9_\xca\xbc\n", {}, {}, {}, nullptr, nullptr},
    // 实例%s故障恢复完成\n
    {67, 1, "\xca\xb5\xc0\xfd%s\xb9\xca\xd5\xcf\xbb\xd6\xb8\xb4\xcd\xea\xb3\xc9\n",
     "\x8c\x8d\xc0\xfd%s\xb9\xca\xd5\xcf\xbb\xd6\x8f\xcd\xcd\xea\xb3\xc9\n", {}, {}, {}, nullptr, nullptr},
    // 表决磁盘%s已打开\n
    {68, 1, "\xb1\xed\xbe\xf6\xb4\xc5\xc5\xcc%s\xd2\xd1\xb4\xf2\xbf\xaa\n",
     "\xb1\xed\x9bQ\xb4\xc5\xb1P%s\xd2\xd1\xb4\xf2\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // 共享存储%s已挂载\n
    {69, 1, "\xb9\xb2\xcf\xed\xb4\xe6\xb4\xa2%s\xd2\xd1\xb9\xd2\xd4\xd8\n",
     "\xb9\xb2\xcf\xed\xb4\xe6\x83\xa6%s\xd2\xd1\x92\xec\xdd""d\n", {}, {}, {}, nullptr, nullptr},
    // 虚拟磁盘%s加载成功，编号%d\n
    {70, 2, "\xd0\xe9\xc4\xe2\xb4\xc5\xc5\xcc%s\xbc\xd3\xd4\xd8\xb3\xc9\xb9\xa6\xa3\xac\xb1\xe0\xba\xc5%d\n",
     "\xcc\x93\x94M\xb4\xc5\xb1P%s\xbc\xd3\xdd""d\xb3\xc9\xb9\xa6\xa3\xac\xbe\x8e\xcc\x96%d\n", {}, {}, {}, nullptr, nullptr},
    // 虚拟磁盘%s已从磁盘组%s移除\n
    {71, 2, "\xd0\xe9\xc4\xe2\xb4\xc5\xc5\xcc%s\xd2\xd1\xb4\xd3\xb4\xc5\xc5\xcc\xd7\xe9%s\xd2\xc6\xb3\xfd\n",
     "\xcc\x93\x94M\xb4\xc5\xb1P%s\xd2\xd1\x8f\xc4\xb4\xc5\xb1P\xbdM%s\xd2\xc6\xb3\xfd\n", {}, {}, {}, nullptr, nullptr},
    // 磁盘组%s已创建\n
    {72, 1, "\xb4\xc5\xc5\xcc\xd7\xe9%s\xd2\xd1\xb4\xb4\xbd\xa8\n",
     "\xb4\xc5\xb1P\xbdM%s\xd2\xd1\x84\x93\xbd\xa8\n", {}, {}, {}, nullptr, nullptr},
    // 磁盘组%s已删除\n
    {73, 1, "\xb4\xc5\xc5\xcc\xd7\xe9%s\xd2\xd1\xc9\xbe\xb3\xfd\n",
     "\xb4\xc5\xb1P\xbdM%s\xd2\xd1\x84h\xb3\xfd\n", {}, {}, {}, nullptr, nullptr},
    // 数据页(%d, %d, %d)已修复\n
    {74, 3, "\xca\xfd\xbe\xdd\xd2\xb3(%d, %d, %d)\xd2\xd1\xd0\xde\xb8\xb4\n",
     "\x94\xb5\x93\xfe\xed\x93(%d, %d, %d)\xd2\xd1\xd0\xde\x8f\xcd\n", {}, {}, {}, nullptr, nullptr},
    // 回滚段已清理，共%d页\n
    {75, 1, "\xbb\xd8\xb9\xf6\xb6\xce\xd2\xd1\xc7\xe5\xc0\xed\xa3\xac\xb9\xb2%d\xd2\xb3\n",
     "\xbb\xd8\x9dL\xb6\xce\xd2\xd1\xc7\xe5\xc0\xed\xa3\xac\xb9\xb2%d\xed\x93\n", {}, {}, {}, nullptr, nullptr},
    // 清理线程启动\n
    {76, 0, "\xc7\xe5\xc0\xed\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\n",
     "\xc7\xe5\xc0\xed\xbe\x80\xb3\xcc\x86\xa2\x84\xd3\n", {}, {}, {}, nullptr, nullptr},
    // 清理线程退出\n
    {77, 0, "\xc7\xe5\xc0\xed\xcf\xdf\xb3\xcc\xcd\xcb\xb3\xf6\n",
     "\xc7\xe5\xc0\xed\xbe\x80\xb3\xcc\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 临时表空间已重建\n
    {78, 0, "\xc1\xd9\xca\xb1\xb1\xed\xbf\xd5\xbc\xe4\xd2\xd1\xd6\xd8\xbd\xa8\n",
     "\xc5R\x95r\xb1\xed\xbf\xd5\xe9g\xd2\xd1\xd6\xd8\xbd\xa8\n", {}, {}, {}, nullptr, nullptr},
    // 执行计划缓存已清空\n
    {79, 0, "\xd6\xb4\xd0\xd0\xbc\xc6\xbb\xae\xbb\xba\xb4\xe6\xd2\xd1\xc7\xe5\xbf\xd5\n",
     "\x88\xcc\xd0\xd0\xd3\x8b\x84\x9d\xbe\x8f\xb4\xe6\xd2\xd1\xc7\xe5\xbf\xd5\n", {}, {}, {}, nullptr, nullptr},
    // SQL日志已开启\n
    {80, 0, "SQL\xc8\xd5\xd6\xbe\xd2\xd1\xbf\xaa\xc6\xf4\n",
     "SQL\xc8\xd5\xd6\xbe\xd2\xd1\xe9_\x86\xa2\n", {}, {}, {}, nullptr, nullptr},
    // SQL日志已关闭\n
    {81, 0, "SQL\xc8\xd5\xd6\xbe\xd2\xd1\xb9\xd8\xb1\xd5\n",
     "SQL\xc8\xd5\xd6\xbe\xd2\xd1\xeaP\xe9]\n", {}, {}, {}, nullptr, nullptr},
    // 跟踪文件%s已创建\n
    {82, 1, "\xb8\xfa\xd7\xd9\xce\xc4\xbc\xfe%s\xd2\xd1\xb4\xb4\xbd\xa8\n",
     "\xb8\xfa\xdb\x99\xce\xc4\xbc\xfe%s\xd2\xd1\x84\x93\xbd\xa8\n", {}, {}, {}, nullptr, nullptr},
    // 加密模块%s已加载\n
    {83, 1, "\xbc\xd3\xc3\xdc\xc4\xa3\xbf\xe9%s\xd2\xd1\xbc\xd3\xd4\xd8\n",
     "\xbc\xd3\xc3\xdc\xc4\xa3\x89K%s\xd2\xd1\xbc\xd3\xdd""d\n", {}, {}, {}, nullptr, nullptr},
    // 外部加密算法%s已加载，编号%d\n
    {84, 2, "\xcd\xe2\xb2\xbf\xbc\xd3\xc3\xdc\xcb\xe3\xb7\xa8%s\xd2\xd1\xbc\xd3\xd4\xd8\xa3\xac\xb1\xe0\xba\xc5%d\n",
     "\xcd\xe2\xb2\xbf\xbc\xd3\xc3\xdc\xcb\xe3\xb7\xa8%s\xd2\xd1\xbc\xd3\xdd""d\xa3\xac\xbe\x8e\xcc\x96%d\n", {}, {}, {}, nullptr, nullptr},
    // SSL已启用\n
    {85, 0, "SSL\xd2\xd1\xc6\xf4\xd3\xc3\n",
     "SSL\xd2\xd1\x86\xa2\xd3\xc3\n", {}, {}, {}, nullptr, nullptr},
    // 服务器证书%s已加载\n
    {86, 1, "\xb7\xfe\xce\xf1\xc6\xf7\xd6\xa4\xca\xe9%s\xd2\xd1\xbc\xd3\xd4\xd8\n",
     "\xb7\xfe\x84\xd5\xc6\xf7\xd7""C\x95\xf8%s\xd2\xd1\xbc\xd3\xdd""d\n", {}, {}, {}, nullptr, nullptr},
    // 系统时间已同步\n
    {87, 0, "\xcf\xb5\xcd\xb3\xca\xb1\xbc\xe4\xd2\xd1\xcd\xac\xb2\xbd\n",
     "\xcf\xb5\xbdy\x95r\xe9g\xd2\xd1\xcd\xac\xb2\xbd\n", {}, {}, {}, nullptr, nullptr},
    // 参数文件%s已重新加载\n
    {88, 1, "\xb2\xce\xca\xfd\xce\xc4\xbc\xfe%s\xd2\xd1\xd6\xd8\xd0\xc2\xbc\xd3\xd4\xd8\n",
     "\x85\xa2\x94\xb5\xce\xc4\xbc\xfe%s\xd2\xd1\xd6\xd8\xd0\xc2\xbc\xd3\xdd""d\n", {}, {}, {}, nullptr, nullptr},
    // 参数文件%s已备份到%s\n
    {89, 2, "\xb2\xce\xca\xfd\xce\xc4\xbc\xfe%s\xd2\xd1\xb1\xb8\xb7\xdd\xb5\xbd%s\n",
     "\x85\xa2\x94\xb5\xce\xc4\xbc\xfe%s\xd2\xd1\x82\xe4\xb7\xdd\xb5\xbd%s\n", {}, {}, {}, nullptr, nullptr},
    // MAL系统启动，端口%d\n
    {90, 1, "MAL\xcf\xb5\xcd\xb3\xc6\xf4\xb6\xaf\xa3\xac\xb6\xcb\xbf\xda%d\n",
     "MAL\xcf\xb5\xbdy\x86\xa2\x84\xd3\xa3\xac\xb6\xcb\xbf\xda%d\n", {}, {}, {}, nullptr, nullptr},
    // 到%s的MAL链路已建立\n
    {91, 1, "\xb5\xbd%s\xb5\xc4MAL\xc1\xb4\xc2\xb7\xd2\xd1\xbd\xa8\xc1\xa2\n",
     "\xb5\xbd%s\xb5\xc4MAL\xe6\x9c\xc2\xb7\xd2\xd1\xbd\xa8\xc1\xa2\n", {}, {}, {}, nullptr, nullptr},
    // 到%s的MAL链路已断开\n
    {92, 1, "\xb5\xbd%s\xb5\xc4MAL\xc1\xb4\xc2\xb7\xd2\xd1\xb6\xcf\xbf\xaa\n",
     "\xb5\xbd%s\xb5\xc4MAL\xe6\x9c\xc2\xb7\xd2\xd1\x94\xe0\xe9_\n", {}, {}, {}, nullptr, nullptr},
    // MAL系统退出\n
    {93, 0, "MAL\xcf\xb5\xcd\xb3\xcd\xcb\xb3\xf6\n",
     "MAL\xcf\xb5\xbdy\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 数据库名称%s，实例名称%s\n
    {94, 2, "\xca\xfd\xbe\xdd\xbf\xe2\xc3\xfb\xb3\xc6%s\xa3\xac\xca\xb5\xc0\xfd\xc3\xfb\xb3\xc6%s\n",
     "\x94\xb5\x93\xfe\x8e\xec\xc3\xfb\xb7Q%s\xa3\xac\x8c\x8d\xc0\xfd\xc3\xfb\xb7Q%s\n", {}, {}, {}, nullptr, nullptr},
    // 页大小%d，簇大小%d\n
    {95, 2, "\xd2\xb3\xb4\xf3\xd0\xa1%d\xa3\xac\xb4\xd8\xb4\xf3\xd0\xa1%d\n",
     "\xed\x93\xb4\xf3\xd0\xa1%d\xa3\xac\xb4\xd8\xb4\xf3\xd0\xa1%d\n", {}, {}, {}, nullptr, nullptr},
    // 字符集%s，大小写敏感%d\n
    {96, 2, "\xd7\xd6\xb7\xfb\xbc\xaf%s\xa3\xac\xb4\xf3\xd0\xa1\xd0\xb4\xc3\xf4\xb8\xd0%d\n",
     "\xd7\xd6\xb7\xfb\xbc\xaf%s\xa3\xac\xb4\xf3\xd0\xa1\x8c\x91\xc3\xf4\xb8\xd0%d\n", {}, {}, {}, nullptr, nullptr},
    // 数据库模式%s，状态%s\n
    {97, 2, "\xca\xfd\xbe\xdd\xbf\xe2\xc4\xa3\xca\xbd%s\xa3\xac\xd7\xb4\xcc\xac%s\n",
     "\x94\xb5\x93\xfe\x8e\xec\xc4\xa3\xca\xbd%s\xa3\xac\xa0\xee\x91""B%s\n", {}, {}, {}, nullptr, nullptr},
    // 系统共有%d个CPU\n
    {98, 1, "\xcf\xb5\xcd\xb3\xb9\xb2\xd3\xd0%d\xb8\xf6""CPU\n",
     "\xcf\xb5\xbdy\xb9\xb2\xd3\xd0%d\x82\x80""CPU\n", {}, {}, {}, nullptr, nullptr},
    // 系统内存总量%lld字节\n
    {99, 1, "\xcf\xb5\xcd\xb3\xc4\xda\xb4\xe6\xd7\xdc\xc1\xbf%lld\xd7\xd6\xbd\xda\n",
     "\xcf\xb5\xbdy\x83\xc8\xb4\xe6\xbf\x82\xc1\xbf%lld\xd7\xd6\xb9\x9d\n", {}, {}, {}, nullptr, nullptr},
    // 进程号%d\n
    {100, 1, "\xbd\xf8\xb3\xcc\xba\xc5%d\n",
     "\xdfM\xb3\xcc\xcc\x96%d\n", {}, {}, {}, nullptr, nullptr},
    // 可用磁盘空间%lld MB\n
    {101, 1, "\xbf\xc9\xd3\xc3\xb4\xc5\xc5\xcc\xbf\xd5\xbc\xe4%lld MB\n",
     "\xbf\xc9\xd3\xc3\xb4\xc5\xb1P\xbf\xd5\xe9g%lld MB\n", {}, {}, {}, nullptr, nullptr},
    // 操作系统用户%s\n
    {102, 1, "\xb2\xd9\xd7\xf7\xcf\xb5\xcd\xb3\xd3\xc3\xbb\xa7%s\n",
     "\xb2\xd9\xd7\xf7\xcf\xb5\xbdy\xd3\xc3\x91\xf4%s\n", {}, {}, {}, nullptr, nullptr},
    // 操作系统%s\n
    {103, 1, "\xb2\xd9\xd7\xf7\xcf\xb5\xcd\xb3%s\n",
     "\xb2\xd9\xd7\xf7\xcf\xb5\xbdy%s\n", {}, {}, {}, nullptr, nullptr},
    // 授权信息：%s\n
    {104, 1, "\xca\xda\xc8\xa8\xd0\xc5\xcf\xa2\xa3\xba%s\n",
     "\xca\xda\x99\xe0\xd0\xc5\xcf\xa2\xa3\xba%s\n", {}, {}, {}, nullptr, nullptr},
    // 授权到期日期%s\n
    {105, 1, "\xca\xda\xc8\xa8\xb5\xbd\xc6\xda\xc8\xd5\xc6\xda%s\n",
     "\xca\xda\x99\xe0\xb5\xbd\xc6\xda\xc8\xd5\xc6\xda%s\n", {}, {}, {}, nullptr, nullptr},
    // 运行模式%s\n
    {106, 1, "\xd4\xcb\xd0\xd0\xc4\xa3\xca\xbd%s\n",
     "\xdf\\\xd0\xd0\xc4\xa3\xca\xbd%s\n", {}, {}, {}, nullptr, nullptr},
    // 开始关闭数据库\n
    {107, 0, "\xbf\xaa\xca\xbc\xb9\xd8\xb1\xd5\xca\xfd\xbe\xdd\xbf\xe2\n",
     "\xe9_\xca\xbc\xeaP\xe9]\x94\xb5\x93\xfe\x8e\xec\n", {}, {}, {}, nullptr, nullptr},
    // 数据库已正常关闭\n
    {108, 0, "\xca\xfd\xbe\xdd\xbf\xe2\xd2\xd1\xd5\xfd\xb3\xa3\xb9\xd8\xb1\xd5\n",
     "\x94\xb5\x93\xfe\x8e\xec\xd2\xd1\xd5\xfd\xb3\xa3\xeaP\xe9]\n", {}, {}, {}, nullptr, nullptr},
    // 关闭前刷新%d个页\n
    {109, 1, "\xb9\xd8\xb1\xd5\xc7\xb0\xcb\xa2\xd0\xc2%d\xb8\xf6\xd2\xb3\n",
     "\xeaP\xe9]\xc7\xb0\xcb\xa2\xd0\xc2%d\x82\x80\xed\x93\n", {}, {}, {}, nullptr, nullptr},
    // 会话线程已全部退出\n
    {110, 0, "\xbb\xe1\xbb\xb0\xcf\xdf\xb3\xcc\xd2\xd1\xc8\xab\xb2\xbf\xcd\xcb\xb3\xf6\n",
     "\x95\xfe\xd4\x92\xbe\x80\xb3\xcc\xd2\xd1\xc8\xab\xb2\xbf\xcd\xcb\xb3\xf6\n", {}, {}, {}, nullptr, nullptr},
    // 数据库%s已挂起\n
    {111, 1, "\xca\xfd\xbe\xdd\xbf\xe2%s\xd2\xd1\xb9\xd2\xc6\xf0\n",
     "\x94\xb5\x93\xfe\x8e\xec%s\xd2\xd1\x92\xec\xc6\xf0\n", {}, {}, {}, nullptr, nullptr},
    // 数据库%s已恢复运行\n
    {112, 1, "\xca\xfd\xbe\xdd\xbf\xe2%s\xd2\xd1\xbb\xd6\xb8\xb4\xd4\xcb\xd0\xd0\n",
     "\x94\xb5\x93\xfe\x8e\xec%s\xd2\xd1\xbb\xd6\x8f\xcd\xdf\\\xd0\xd0\n", {}, {}, {}, nullptr, nullptr},
    // 日志空间可用%lld字节\n
    {113, 1, "\xc8\xd5\xd6\xbe\xbf\xd5\xbc\xe4\xbf\xc9\xd3\xc3%lld\xd7\xd6\xbd\xda\n",
     "\xc8\xd5\xd6\xbe\xbf\xd5\xe9g\xbf\xc9\xd3\xc3%lld\xd7\xd6\xb9\x9d\n", {}, {}, {}, nullptr, nullptr},
    // 检查点间隔修改为%d秒\n
    {114, 1, "\xbc\xec\xb2\xe9\xb5\xe3\xbc\xe4\xb8\xf4\xd0\xde\xb8\xc4\xce\xaa%d\xc3\xeb\n",
     "\x99z\xb2\xe9\xfc""c\xe9g\xb8\xf4\xd0\xde\xb8\xc4\x9e\xe9%d\xc3\xeb\n", {}, {}, {}, nullptr, nullptr},
    // 释放信号量，标识%d，值%d\n
    {115, 2, "\xca\xcd\xb7\xc5\xd0\xc5\xba\xc5\xc1\xbf\xa3\xac\xb1\xea\xca\xb6%d\xa3\xac\xd6\xb5%d\n",
     "\xe1\x8c\xb7\xc5\xd0\xc5\xcc\x96\xc1\xbf\xa3\xac\x98\xcb\xd7R%d\xa3\xac\xd6\xb5%d\n", {}, {}, {}, nullptr, nullptr},
    // 共享内存%d已创建，大小%lld字节\n
    {116, 2, "\xb9\xb2\xcf\xed\xc4\xda\xb4\xe6%d\xd2\xd1\xb4\xb4\xbd\xa8\xa3\xac\xb4\xf3\xd0\xa1%lld\xd7\xd6\xbd\xda\n",
     "\xb9\xb2\xcf\xed\x83\xc8\xb4\xe6%d\xd2\xd1\x84\x93\xbd\xa8\xa3\xac\xb4\xf3\xd0\xa1%lld\xd7\xd6\xb9\x9d\n", {}, {}, {}, nullptr, nullptr},
    // 共享内存%d已释放\n
    {117, 1, "\xb9\xb2\xcf\xed\xc4\xda\xb4\xe6%d\xd2\xd1\xca\xcd\xb7\xc5\n",
     "\xb9\xb2\xcf\xed\x83\xc8\xb4\xe6%d\xd2\xd1\xe1\x8c\xb7\xc5\n", {}, {}, {}, nullptr, nullptr},
    // 实例锁已获取\n
    {118, 0, "\xca\xb5\xc0\xfd\xcb\xf8\xd2\xd1\xbb\xf1\xc8\xa1\n",
     "\x8c\x8d\xc0\xfd\xe6i\xd2\xd1\xab@\xc8\xa1\n", {}, {}, {}, nullptr, nullptr},
    // 实例锁已释放\n
    {119, 0, "\xca\xb5\xc0\xfd\xcb\xf8\xd2\xd1\xca\xcd\xb7\xc5\n",
     "\x8c\x8d\xc0\xfd\xe6i\xd2\xd1\xe1\x8c\xb7\xc5\n", {}, {}, {}, nullptr, nullptr},
    // 闪回功能已开启\n
    {120, 0, "\xc9\xc1\xbb\xd8\xb9\xa6\xc4\xdc\xd2\xd1\xbf\xaa\xc6\xf4\n",
     "\xe9W\xbb\xd8\xb9\xa6\xc4\xdc\xd2\xd1\xe9_\x86\xa2\n", {}, {}, {}, nullptr, nullptr},
    // 检查点信息已调整：LSN %lld，文件%d，偏移%lld，页%d，序号%lld，类型%d，状态%d，标记%d，组%d，副本%d，时间%lld\n
    {121, 11, "\xbc\xec\xb2\xe9\xb5\xe3\xd0\xc5\xcf\xa2\xd2\xd1\xb5\xf7\xd5\xfb\xa3\xbaLSN %lld\xa3\xac\xce\xc4\xbc\xfe%d\xa3\xac\xc6\xab\xd2\xc6%lld\xa3\xac\xd2\xb3%d\xa3\xac\xd0\xf2\xba\xc5%lld\xa3\xac\xc0\xe0\xd0\xcd%d\xa3\xac\xd7\xb4\xcc\xac%d\xa3\xac\xb1\xea\xbc\xc7%d\xa3\xac\xd7\xe9%d\xa3\xac\xb8\xb1\xb1\xbe%d\xa3\xac\xca\xb1\xbc\xe4%lld\n",
     "\x99z\xb2\xe9\xfc""c\xd0\xc5\xcf\xa2\xd2\xd1\xd5{\xd5\xfb\xa3\xbaLSN %lld\xa3\xac\xce\xc4\xbc\xfe%d\xa3\xac\xc6\xab\xd2\xc6%lld\xa3\xac\xed\x93%d\xa3\xac\xd0\xf2\xcc\x96%lld\xa3\xac\xee\x90\xd0\xcd%d\xa3\xac\xa0\xee\x91""B%d\xa3\xac\x98\xcb\xd3\x9b%d\xa3\xac\xbdM%d\xa3\xac\xb8\xb1\xb1\xbe%d\xa3\xac\x95r\xe9g%lld\n", {}, {}, {}, nullptr, nullptr},
};
