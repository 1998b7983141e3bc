import java.util.Locale;

/** The name of the jar's folder for a VM's {@code os.name} and {@code os.arch}. */
final class PelsamorviquePlatform {
    private PelsamorviquePlatform() {}

    /**
     * Names the platform as the jar's folders do: {@code windows-x86}, {@code windows-x86_64},
     * {@code linux-x86}, {@code linux-x86_64}, {@code linux-aarch64}, {@code linux-ppc64le},
     * {@code linux-s390x}, {@code macos-x86_64} and {@code macos-aarch64} are the ones it ships (the last two named by their VMs' {@code os.arch} as
     * it is); any other OS and architecture get a name of the same form, which no folder has, so
     * big-endian POWER ({@code ppc64}) or 31-bit IBM Z ({@code s390}) never take a library of
     * another byte order or width. The Linux libraries ask only for what glibc and musl both
     * define, so one folder serves both C libraries.
     */
    static String name(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("linux")) {
            os = "linux";
        } else if (os.startsWith("mac")) {
            os = "macos";
        } else {
            os = os.replaceAll("[^a-z0-9]", "");
        }
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (arch.matches("x86|i[3-6]86")) {
            arch = "x86";
        } else if (arch.equals("amd64") || arch.equals("x86_64")) {
            arch = "x86_64";
        } else if (arch.equals("arm64")) {
            arch = "aarch64";
        }
        return os + "-" + arch;
    }

    /**
     * The library's file name in a platform's folder, by the rule of that platform's VMs rather
     * than this VM's {@code System.mapLibraryName}: a VM told on its command line that it runs on
     * another OS still maps names its own way.
     */
    static String libraryFile(String platform, String library) {
        if (platform.startsWith("windows-")) return library + ".dll";
        if (platform.startsWith("macos-")) return "lib" + library + ".dylib";
        return "lib" + library + ".so";
    }
}
