# ns per byte against size, kernel and whole call side by side, and the
# small calls per second, and the 32-bit builds' kernel against memcpy in
# every run.
#   gnuplot -e "dir='DIR'; out='FILE.png'" bench/plot.gp
set terminal pngcairo size 2000,1280 font ",10"
set output out
set datafile missing "-"
# Every data file starts with a row of names, and columns are taken by name.
set datafile columnheaders
set logscale xy
set xtics ("16 B" 16, "256 B" 256, "4 KiB" 4096, "64 KiB" 65536, "1 MiB" 1048576, \
           "16 MiB" 16777216, "256 MiB" 268435456)
set xlabel "bytes"
set ylabel "ns per byte"
set key below maxrows 5
set grid
set multiplot layout 2,2
set title "Kernel (x86-64; Windows x86 under Wine dashed)"
kernel = dir . "/kernel.dat"
windows = dir . "/kernel-windows-x86.dat"
kplot = "plot kernel using 'bytes':'memcpy' with linespoints title 'memcpy', " . \
        "kernel using 'bytes':'shipped' with linespoints title 'shipped kernel', " . \
        "kernel using 'bytes':'avx512bw' with linespoints title 'avx512bw', " . \
        "kernel using 'bytes':'avx2' with linespoints title 'avx2', " . \
        "kernel using 'bytes':'sse2' with linespoints title 'sse2', " . \
        "kernel using 'bytes':'scalar' with linespoints title 'scalar sliding', " . \
        "kernel using 'bytes':'definition' with linespoints title 'definition'"
if (system("test -f " . windows . " && echo yes") eq "yes") \
    kplot = kplot . ", windows using 'bytes':'memcpy' with lines dashtype 2 title 'memcpy, Windows x86', " . \
                    "windows using 'bytes':'shipped' with lines dashtype 2 title 'shipped, Windows x86'"
eval kplot
set title "Whole call from Java under JMH, 1 thread (8 threads dashed)"
one = dir . "/java-1.dat"
eight = dir . "/java-8.dat"
plot one using "bytes":"filterImage" with linespoints title "filterImage", \
     one using "bytes":"copyOnly" with linespoints title "copy-only JNI (no trace line)", \
     one using "bytes":"javaSliding" with linespoints title "Java sliding sum", \
     one using "bytes":"javaDefinition" with linespoints title "Java definition", \
     eight using "bytes":"filterImage" with lines dashtype 2 title "filterImage, 8 threads", \
     eight using "bytes":"copyOnly" with lines dashtype 2 title "copy-only, 8 threads", \
     eight using "bytes":"javaSliding" with lines dashtype 2 title "Java sliding sum, 8 threads"
set title "Small calls per second, standard error to /dev/null (8 threads dashed)"
unset logscale x
set xtics autofreq
set xlabel "bytes"
set ylabel "million calls per second"
rate = dir . "/rate-null.dat"
plot rate using 0:"filterImage/1":xtic(1) with linespoints title "filterImage", \
     rate using 0:"filterImageOldTrace/1" with linespoints title "entry as before (stdio trace line)", \
     rate using 0:"copyOnlyOldTrace/1" with linespoints title "copy-only, stdio trace line", \
     rate using 0:"copyOnly/1" with linespoints title "copy-only, no trace line", \
     rate using 0:"filterImage/8" with linespoints dashtype 2 title "filterImage, 8 threads", \
     rate using 0:"filterImageOldTrace/8" with linespoints dashtype 2 title "entry as before, 8 threads", \
     rate using 0:"copyOnlyOldTrace/8" with linespoints dashtype 2 title "copy-only, stdio trace line, 8 threads", \
     rate using 0:"copyOnly/8" with linespoints dashtype 2 title "copy-only, no trace line, 8 threads"
set title "32-bit builds: shipped kernel / memcpy, every run"
set logscale x
set xlabel "bytes"
set ylabel "times memcpy"
set xrange [524288:536870912]
set xtics ("1 MiB" 1048576, "4 MiB" 4194304, "16 MiB" 16777216, "64 MiB" 67108864, "256 MiB" 268435456)
unset logscale y
set yrange [0:*]
runsw = dir . "/runs-windows-x86.dat"
runsl = dir . "/runs-linux-x86.dat"
rplot = "plot 1.5 with lines dashtype 3 title 'target 1.5x'"
if (system("test -f " . runsw . " && echo yes") eq "yes") \
    rplot = rplot . ", runsw using 'bytes':'shipped/memcpy' with points pointtype 7 title 'Windows x86 DLL under Wine'"
if (system("test -f " . runsl . " && echo yes") eq "yes") \
    rplot = rplot . ", runsl using (column('bytes') * 1.15):'shipped/memcpy' with points pointtype 5 title 'Linux -m32'"
eval rplot
unset multiplot
