import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** The jar folder of a platform, from what its VM reports. */
class PelsamorviquePlatformTest {

    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, linux-x86_64",
        "Linux, x86_64, linux-x86_64",
        "Linux, i386, linux-x86",
        "Linux, i686, linux-x86",
        "Linux, x86, linux-x86",
        "Windows 10, x86, windows-x86",
        "Windows Server 2019, i486, windows-x86",
        "Windows 11, amd64, windows-x86_64",
        "Windows XP, i586, windows-x86",
        "Windows 11, x86_64, windows-x86_64",
        "Windows 11, aarch64, windows-aarch64",
        "Windows 11, arm64, windows-aarch64",
        "Linux, aarch64, linux-aarch64",
        "Linux, arm64, linux-aarch64",
        "Linux, ppc64le, linux-ppc64le",
        "Linux, ppc64, linux-ppc64",
        "Linux, s390x, linux-s390x",
        "Linux, s390, linux-s390",
        "Mac OS X, aarch64, macos-aarch64",
        "Mac OS X, arm64, macos-aarch64",
        "Mac OS X, x86_64, macos-x86_64",
        "Mac OS X, amd64, macos-x86_64",
        "macOS, aarch64, macos-aarch64",
        "SunOS, sparcv9, sunos-sparcv9"})
    void platformNamesMatchTheJarsFolders(String osName, String osArch, String platform) {
        assertEquals(platform, PelsamorviquePlatform.name(osName, osArch));
    }

    static Stream<Arguments> shippedPlatforms() throws IOException {
        return Fixtures.platformsTable().stream().map(row -> Arguments.of(row.platform, row.osName, row.osArch));
    }

    /** Each shipped platform's jar folder, from what a VM there reports. */
    @ParameterizedTest(name = "{0}: os.name {1}, os.arch {2}")
    @MethodSource("shippedPlatforms")
    void eachShippedPlatformIsNamedFromWhatItsVmReports(String platform, String osName, String osArch) {
        assertEquals(platform, PelsamorviquePlatform.name(osName, osArch));
    }
}
