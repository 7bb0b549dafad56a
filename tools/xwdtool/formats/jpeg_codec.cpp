#include "formats/jpeg_codec.h"

#include <jerror.h>

namespace xwdtool {

namespace {

void fatal(j_common_ptr common)
{
    JpegErrors *errors = (JpegErrors *)common->err;
    (*common->err->format_message)(common, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) about damaged or missing data end the decode when
// asked: a picture is not made of a file's guesses. Notes (0 and above)
// are dropped.
void message(j_common_ptr common, int level)
{
    JpegErrors *errors = (JpegErrors *)common->err;
    if (level >= 0 || !errors->warningsFatal)
        return;
    const int code = common->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR)
        return; // stray bytes between markers, unknown versions: the picture is whole
    errors->endedEarly = code == JWRN_JPEG_EOF;
    (*common->err->format_message)(common, errors->message);
    std::longjmp(errors->jump, 1);
}

} // namespace

void useJpegErrors(jpeg_common_struct *common, JpegErrors &errors)
{
    common->err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = fatal;
    errors.manager.emit_message = message;
}

} // namespace xwdtool
