/*
 * Test helpers for the configuration reader. read_text puts a text into an in-memory file and runs
 * the global reader on that file's /proc/self/fd path, after destroying whatever the Conf held.
 * dump_svc and dump turn a service record, or the whole global configuration, into text with one
 * field per line. The global dump also covers the remap lists and each service with its record.
 * Tests can then compare two readings as strings, or search a dump for a single "field value"
 * line.
 */
#include "svc_conf_util.h"

#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

namespace svcconf
{

// The text goes into a file in memory, read through its path under
// /proc/self/fd: a file on disk made and removed for each of the hundreds of
// texts costs a disk round trip each where the file system discards freed
// blocks at once, and the grammar does not care where the file lies.
int32_t read_text(Conf &conf, const std::string &text, uint32_t options)
{
    // A negative result tells the caller that no reading took place.
    int fd = memfd_create(CONF_SVC_FILE_NAME, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    bool written = true;
    // write may take fewer bytes than asked, so the loop continues from done. A zero or failed
    // write stops it, so a partly written text is never handed to the reader.
    for (size_t done = 0; written && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    int32_t r = -1;
    if (written) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        // Destroying first releases what an earlier reading left in the same Conf, so a reused
        // Conf holds only this text's result.
        conf_destroy_global_conf(&conf.c);
        r = conf_get_global_conf_value_with_path(options, path.c_str(), &conf.c);
    }
    // The /proc path is valid only while fd is open, so the file is closed after the reader has
    // finished.
    close(fd);
    return r;
}

namespace
{

const char *text_or_null(const char *t)
{
    // Streaming a null char pointer is undefined, so unset texts print as (null), which also keeps
    // them apart from an empty text that prints nothing.
    return t != nullptr ? t : "(null)";
}

} // namespace

std::string dump_svc(const conf_svc_conf &s)
{
    std::ostringstream o;
    // Character arrays such as ipv6_zid are bracketed, so an empty value or trailing blanks still
    // show in the line.
    o << "time_zone " << s.time_zone << "\nlanguage " << s.language << "\nchar_code " << s.char_code
      << "\ncompress_msg " << s.compress_msg << "\nlogin_encrypt " << s.login_encrypt
      << "\nenable_rs_cache " << s.enable_rs_cache << "\nrs_cache_size " << s.rs_cache_size
      << "\nrs_refresh_freq " << s.rs_refresh_freq << "\nlogin_mode " << s.login_mode
      << "\nep_selection " << s.ep_selection << "\nauto_reconnect " << s.auto_reconnect
      << "\nswitch_time " << s.switch_time << "\nswitch_interval " << s.switch_interval
      << "\ndec2doub " << s.dec2doub << "\nchar_chk " << s.char_chk << "\nrw_separate "
      << s.rw_separate << "\nrw_percent " << s.rw_percent << "\nprotocol_type " << s.protocol_type
      << "\nudp_mode " << s.udp_mode << "\nudp_trace_mode " << s.udp_trace_mode
      << "\nipv6_zid_flag " << s.ipv6_zid_flag << "\nipv6_zid [" << s.ipv6_zid
      << "]\nconnect_timeout " << s.connect_timeout << "\nkey_words " << text_or_null(s.key_words)
      << "\nlogin_certificate [" << s.login_certificate << "]\nshake_crypto [" << s.shake_crypto
      << "]\nlogin_wsc_ctrl " << s.login_wsc_ctrl << "\ntcp_ack_timeout " << s.tcp_ack_timeout
      << "\nprepare_optimize " << s.prepare_optimize << "\nreconnect_errors";
    // Only the first reconnect_error_count entries are printed, so RECONNECTERRORS=(-1,-2) gives
    // "reconnect_errors -1 -2", and nothing past the count affects comparisons.
    for (uint32_t i = 0; i < s.reconnect_error_count; i++)
        o << ' ' << s.reconnect_errors[i];
    o << "\nvarchar_maxsz_desc " << s.varchar_maxsz_desc << "\nc2p_rebuild_mode "
      << s.c2p_rebuild_mode << "\nmsg_validate " << s.msg_validate << "\nukey_login "
      << s.ukey_login << "\noci_mode " << s.oci_mode << "\nbatch_errors_adaptive "
      << s.batch_errors_adaptive << "\n";
    return o.str();
}

std::string dump(const conf_global_conf &c)
{
    std::ostringstream o;
    // The global record's per-service fields come first, in the same form as a section record.
    o << dump_svc(c.svc) << "trace_path " << text_or_null(c.trace_path) << "\nuse_con_pool "
      << c.use_con_pool << "\ncon_cache_size " << c.con_cache_size << "\nudp_max_idle "
      << c.udp_max_idle << "\nudp_btu_count " << c.udp_btu_count << "\nssl_config "
      << text_or_null(c.ssl_config) << "\nwallet_location [" << c.wallet_location << "]\n";
    // Both remap lists print their count and then every pair in list order.
    for (const conf_remap_list *l : {&c.address_remap, &c.user_remap}) {
        o << "remap " << l->count << ":";
        for (const conf_remap_node *n = l->head; n != nullptr; n = n->next)
            o << " [" << n->first << "|" << n->second << "]";
        o << "\n";
    }
    o << "wpi_tcp_detect " << c.wpi_tcp_detect << "\nfnum2char_mode " << c.fnum2char_mode
      << "\ndetect_timeout " << c.detect_timeout << "\nlibssl_load_path [" << c.libssl_load_path
      << "]\nlayer_trace " << text_or_null(c.layer_trace) << "\nlayer_err_map "
      << text_or_null(c.layer_err_map) << "\nlayer_errcode_mode " << c.layer_errcode_mode
      << "\nlayer_errmsg_mode " << c.layer_errmsg_mode << "\nlayer_version " << c.layer_version
      << "\ndummy " << c.dummy << "\ndirect " << c.direct << "\ndump_conn_str "
      << text_or_null(c.dump_conn_str) << "\ndump_password " << text_or_null(c.dump_password)
      << "\nwpc_trace " << text_or_null(c.wpc_trace) << "\ncipher_path "
      << text_or_null(c.cipher_path) << "\nauto_login " << text_or_null(c.auto_login)
      << "\nxa_trace " << c.xa_trace << "\nlogmnr_trace " << text_or_null(c.logmnr_trace)
      << "\nservices " << c.services.count << "\n";
    // Services print in list order, each followed by its record when it has one, so any change of
    // order, spelling or record changes the dump.
    for (const conf_svc_node *n = c.services.head; n != nullptr; n = n->next) {
        o << "service [" << n->name << "] = [" << n->addr_list << "]\n";
        if (n->conf != nullptr)
            o << dump_svc(*n->conf);
    }
    return o.str();
}

} // namespace svcconf
