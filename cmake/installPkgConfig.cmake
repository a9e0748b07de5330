# Writes and installs zelcond.pc at install time, when CMAKE_INSTALL_PREFIX
# is the prefix installed to.  Relative install dirs are written against
# ${prefix}; absolute ones, as distributions pass them, stand as they are.
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir libdir includedir)
    if(IS_ABSOLUTE "${zelcond_${dir}}")
        set(pc_${dir} "${zelcond_${dir}}")
        set(install_${dir} "${zelcond_${dir}}")
    else()
        set(pc_${dir} "\${prefix}/${zelcond_${dir}}")
        set(install_${dir} "${CMAKE_INSTALL_PREFIX}/${zelcond_${dir}}")
    endif()
endforeach()
configure_file("${zelcond_pc_template}" "${zelcond_pc_output}" @ONLY)
file(INSTALL DESTINATION "${install_libdir}/pkgconfig" TYPE FILE FILES "${zelcond_pc_output}")
