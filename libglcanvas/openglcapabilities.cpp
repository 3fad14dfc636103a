/*
 * Reads strings and limits of the current OpenGL context and turns them into the choices the
 * renders need: which shape of texture to use and how large an edge may be. The queries end in
 * checkError, so an error pending at that point, including one left by earlier calls, comes out as
 * an exception. The decisions themselves are made by two functions that take plain strings and
 * numbers.
 */
#include <libglcanvas/openglcapabilities.h>

#include <libbasics/baseexception.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QStringList>
#include <cctype>
#include <cstring>
#include <string>

namespace qv {

int OpenGLCapabilities::checkError()
{
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return 0;
    QStringList texts;
    // glGetError returns one error flag per call, so the loop reads on until none is left.
    // Stopping at a repeated code keeps it finite when the driver returns the same error on each
    // call.
    for (;;) {
        texts << QString::fromLatin1(reinterpret_cast<const char*>(gluErrorString(error)));
        const GLenum next = glGetError();
        if (next == GL_NO_ERROR || next == error)
            break;
        error = next;
    }
    throw BaseException(QStringLiteral("Opengl operation failed: %1").arg(texts.join(QLatin1Char(';'))), SOFTWARE,
                        QStringLiteral("OPENGL"), QString(), LocationInfo());
}

namespace {

const char* glString(GLenum name)
{
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    OpenGLCapabilities::checkError();
    return text;
}

} // namespace

const char* OpenGLCapabilities::extensions() { return glString(GL_EXTENSIONS); }
const char* OpenGLCapabilities::renderer() { return glString(GL_RENDERER); }
const char* OpenGLCapabilities::vendor() { return glString(GL_VENDOR); }
const char* OpenGLCapabilities::version() { return glString(GL_VERSION); }

OpenGLCapabilities::TexturingCapability OpenGLCapabilities::texturingFor(const char* extensions)
{
    // A context without an extension string offers the most basic shape only.
    if (!extensions)
        return PowerOfTwoTexturing;
    // Tested first, so a driver that offers both extensions gets plain 2-D textures, not rectangle
    // ones with their texel coordinates.
    if (std::strstr(extensions, "ARB_texture_non_power_of_two"))
        return NonPowerOfTwoTexturing;
    if (std::strstr(extensions, "ARB_texture_rectangle"))
        return RectangleTexturing;
    return PowerOfTwoTexturing;
}

OpenGLCapabilities::TexturingCapability OpenGLCapabilities::texturing() { return texturingFor(extensions()); }

int OpenGLCapabilities::limitMaxTextureSize(int driverValue, const char* vendor)
{
    if (driverValue <= 4096 || !vendor)
        return driverValue;
    std::string lower(vendor);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"intel", "amd", "ati"})
        if (lower.find(word) != std::string::npos)
            return 4096;
    return driverValue;
}

int OpenGLCapabilities::maxTextureSize(int* driverMaxTextureSize)
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    if (driverMaxTextureSize)
        *driverMaxTextureSize = value;
    int result = value;
    // The vendor matters only above 4096; smaller values are returned as the driver gave them.
    if (value > 4096)
        result = limitMaxTextureSize(value, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    checkError();
    return result;
}

} // namespace qv
